#include "network_file.h"

namespace netharvest {
namespace {

constexpr std::string_view vector_marker = "{BEGIN_VECTOR";
constexpr std::string_view vector_end = "END_VECTOR}";
constexpr std::string_view run_marker = "...";
constexpr std::string_view matrix_marker = "{BEGIN_MATRIX";

// The entry of the expanded vector written last. Indices are kept in 64 bits
// so that the indices between two 32-bit indices can be counted without
// overflow.
struct VectorEntry {
    std::int64_t index = 0;
    std::int32_t value = 0;
};

// The size field N of the first vector block gives the number of matrix
// pairs, N - 1; the rest of that block is passed over.
Status read_matrix_pair_count(TokenFile& network, std::int64_t& pair_count) {
    if (skip_to_marker(network, vector_marker) != Status::ok) return Status::fault;
    if (pass_over_tokens(network, 1) != Status::ok) return Status::fault;
    std::int32_t size = 0;
    if (read_integer(network, size) != Status::ok) return Status::fault;
    pair_count = std::int64_t{size} - 1;
    return Status::ok;
}

// An index and a value, read with "%ld %ld".
Status read_index_and_value(TokenFile& network, VectorEntry& entry) {
    std::int32_t index = 0;
    if (read_integer(network, index) != Status::ok) return Status::fault;
    if (read_integer(network, entry.value) != Status::ok) return Status::fault;
    entry.index = index;
    return Status::ok;
}

// The first entry of the expanded vector: its name token and size field are
// passed over, then an index and a value are read.
Status read_first_entry(TokenFile& network, VectorEntry& entry) {
    if (pass_over_tokens(network, 1) != Status::ok) return Status::fault;
    std::int32_t size = 0;
    if (read_integer(network, size) != Status::ok) return Status::fault;
    return read_index_and_value(network, entry);
}

// A run marker stands for every index strictly between the entry before it
// and the entry after it; each of those indices carries the value of the
// entry before it.
Status write_run(const VectorEntry& before, std::int64_t next_index, ResultColumn& result) {
    for (std::int64_t index = before.index + 1; index < next_index; ++index) {
        if (write_integer_line(result, before.value) != Status::ok) return Status::fault;
    }
    return Status::ok;
}

// The entry that `opening` starts, written with the run it may close.
// `opening` is either the run marker, followed by an index and a value, or
// an index token followed by a value.
Status write_next_entry(TokenFile& network, const Token& opening, VectorEntry& previous, ResultColumn& result) {
    VectorEntry entry;
    if (token_is(opening, run_marker)) {
        if (read_index_and_value(network, entry) != Status::ok) return Status::fault;
        if (write_run(previous, entry.index, result) != Status::ok) return Status::fault;
    } else {
        // The index token is read leniently: ".." or "....", or any other
        // text, gives the integer of its leading digits, 0 when there are
        // none. Only the value after it is read as "%ld".
        const auto index = integer_of_token(opening);
        if (!index) return Status::fault;
        entry.index = *index;
        if (read_integer(network, entry.value) != Status::ok) return Status::fault;
    }
    if (write_integer_line(result, entry.value) != Status::ok) return Status::fault;
    previous = entry;
    return Status::ok;
}

// Section 1: the third vector block of the file, entry by entry up to its
// terminator.
Status harvest_expanded_vector(TokenFile& network, ResultColumn& result) {
    if (skip_to_marker(network, vector_marker) != Status::ok) return Status::fault;
    if (skip_to_marker(network, vector_marker) != Status::ok) return Status::fault;
    VectorEntry previous;
    if (read_first_entry(network, previous) != Status::ok) return Status::fault;
    if (write_integer_line(result, previous.value) != Status::ok) return Status::fault;

    // The body holds at least two entries: a terminator right after the first
    // entry has no meaning here.
    auto token = next_token(network);
    if (!token || token_is(*token, vector_end)) return Status::fault;
    do {
        if (write_next_entry(network, *token, previous, result) != Status::ok) return Status::fault;
        token = next_token(network);
        if (!token) return Status::fault;
    } while (!token_is(*token, vector_end));
    return Status::ok;
}

// Section 2, one pair: the first block is headed by its sizes R and C, and
// its first (R - 1) x C entries are written; the entries after them are
// passed over. The second block is only sought, so that the next pair's
// search starts after its marker.
Status harvest_matrix_pair(TokenFile& network, ResultColumn& result) {
    if (skip_to_marker(network, matrix_marker) != Status::ok) return Status::fault;
    if (pass_over_tokens(network, 1) != Status::ok) return Status::fault;
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    if (read_integer(network, rows) != Status::ok || read_integer(network, columns) != Status::ok) {
        return Status::fault;
    }

    const std::int64_t written_rows = std::int64_t{rows} - 1;
    const std::int64_t entries = written_rows > 0 && columns > 0 ? written_rows * columns : 0;
    for (std::int64_t i = 0; i < entries; ++i) {
        // An entry is "%ld %ld %lf": a row, a column and the value.
        std::int32_t row = 0;
        std::int32_t column = 0;
        double value = 0.0;
        if (read_integer(network, row) != Status::ok || read_integer(network, column) != Status::ok) {
            return Status::fault;
        }
        if (read_real(network, value) != Status::ok) return Status::fault;
        if (write_real_line(result, value) != Status::ok) return Status::fault;
    }
    return skip_to_marker(network, matrix_marker);
}

}  // namespace

Status harvest_network_file(TokenFile& network, ResultColumn& result) {
    std::int64_t pair_count = 0;
    if (read_matrix_pair_count(network, pair_count) != Status::ok) return Status::fault;
    if (harvest_expanded_vector(network, result) != Status::ok) return Status::fault;
    for (std::int64_t pair = 0; pair < pair_count; ++pair) {
        if (harvest_matrix_pair(network, result) != Status::ok) return Status::fault;
    }
    return Status::ok;
}

}  // namespace netharvest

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
    std::int32_t size = 0;
    const Status read = skip_to_marker(network, vector_marker)
                            .and_then([&] { return pass_over_tokens(network, 1); })
                            .and_then([&] { return read_integer(network, size); });
    if (!read.failed()) pair_count = std::int64_t{size} - 1;
    return read;
}

// An index and a value, read with "%ld %ld".
Status read_index_and_value(TokenFile& network, VectorEntry& entry) {
    std::int32_t index = 0;
    const Status read = read_integer(network, index).and_then([&] { return read_integer(network, entry.value); });
    if (!read.failed()) entry.index = index;
    return read;
}

// The first entry of the expanded vector: its name token and size field are
// passed over, then an index and a value are read.
Status read_first_entry(TokenFile& network, VectorEntry& entry) {
    std::int32_t size = 0;
    return pass_over_tokens(network, 1)
        .and_then([&] { return read_integer(network, size); })
        .and_then([&] { return read_index_and_value(network, entry); });
}

// A run marker stands for every index strictly between the entry before it
// and the entry after it; each of those indices carries the value of the
// entry before it.
Status write_run(const VectorEntry& before, std::int64_t next_index, ResultColumn& result) {
    return repeat(next_index - before.index - 1, [&] { return result.write_integer_line(before.value); });
}

// The entry that `opening` starts, written with the run it may close.
// `opening` is either the run marker, followed by an index and a value, or
// an index token followed by a value.
Status write_next_entry(TokenFile& network, const Token& opening, VectorEntry& previous, ResultColumn& result) {
    VectorEntry entry;
    const auto read_entry = [&] {
        if (token_is(opening, run_marker)) {
            return read_index_and_value(network, entry).and_then([&] {
                return write_run(previous, entry.index, result);
            });
        }
        // The index token is read leniently: ".." or "....", or any other
        // text, gives the integer of its leading digits, 0 when there are
        // none. Only the value after it is read as "%ld".
        const auto index = integer_of_token(opening);
        if (!index) return Status::fault;
        entry.index = *index;
        return read_integer(network, entry.value);
    };
    const Status written = read_entry().and_then([&] { return result.write_integer_line(entry.value); });
    if (!written.failed()) previous = entry;
    return written;
}

// Section 1: the third vector block of the file, entry by entry up to its
// terminator.
Status harvest_expanded_vector(TokenFile& network, ResultColumn& result) {
    VectorEntry previous;
    const Status first = skip_to_marker(network, vector_marker)
                             .and_then([&] { return skip_to_marker(network, vector_marker); })
                             .and_then([&] { return read_first_entry(network, previous); })
                             .and_then([&] { return result.write_integer_line(previous.value); });
    if (first.failed()) return first;

    // The body holds at least two entries: a terminator right after the first
    // entry has no meaning here.
    auto token = next_token(network);
    if (!token || token_is(*token, vector_end)) return Status::fault;
    do {
        if (write_next_entry(network, *token, previous, result).failed()) return Status::fault;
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
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    // An entry is "%ld %ld %lf": a row, a column and the value.
    const auto write_entry = [&] {
        std::int32_t row = 0;
        std::int32_t column = 0;
        double value = 0.0;
        return read_integer(network, row)
            .and_then([&] { return read_integer(network, column); })
            .and_then([&] { return read_real(network, value); })
            .and_then([&] { return result.write_real_line(value); });
    };
    const auto entries = [&] {
        const std::int64_t written_rows = std::int64_t{rows} - 1;
        return written_rows > 0 && columns > 0 ? written_rows * columns : 0;
    };
    return skip_to_marker(network, matrix_marker)
        .and_then([&] { return pass_over_tokens(network, 1); })
        .and_then([&] { return read_integer(network, rows); })
        .and_then([&] { return read_integer(network, columns); })
        .and_then([&] { return repeat(entries(), write_entry); })
        .and_then([&] { return skip_to_marker(network, matrix_marker); });
}

}  // namespace

Status harvest_network_file(TokenFile& network, ResultColumn& result) {
    std::int64_t pair_count = 0;
    return read_matrix_pair_count(network, pair_count)
        .and_then([&] { return harvest_expanded_vector(network, result); })
        .and_then([&] { return repeat(pair_count, [&] { return harvest_matrix_pair(network, result); }); });
}

}  // namespace netharvest

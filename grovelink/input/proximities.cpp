#include "input/proximities.h"

#include <cmath>
#include <new>

#include "input/data_tokens.h"
#include "input/distances.h"
#include "file_handle.h"
#include "input/matrix_reading.h"
#include "platform/large_pages.h"
#include "number_text.h"

namespace grovelink {
namespace {

// Reads `count` numbers of the data file in order, handing each to `take`;
// false when the file runs out first, a token is not a number, or a read of
// the file fails (a number cut short by the failure would otherwise pass
// for a whole one, and the end of what was read for the end of the file).
template <typename Take>
bool read_each_number(std::FILE* stream, std::uint64_t count, Take take) {
    DataTokens tokens(stream);
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto value = tokens.next_number();
        if (!value) return false;
        take(i, *value);
    }
    return true;
}

// Reads a matrix straight into the triangle, on the call's threads: every
// number of the file is read and must be one, but only those below the
// diagonal are converted, each handed run stored at its own positions, and
// no row of the matrix is held.
LoadStatus read_matrix(std::FILE* stream, const ClusterJob& job, double* triangle, int threads,
                       const BlockSizes& sizes) {
    const auto order = static_cast<std::uint64_t>(job.column_count);
    // A handed run lies in one row, below the diagonal.
    const auto keep = [&](std::uint64_t first, const double* numbers, std::size_t count) {
        const std::uint64_t row = first / order;
        double* const into = triangle + row * (row - 1) / 2 + first % order;
        for (std::size_t i = 0; i < count; ++i) into[i] = distance_of_matrix_entry(job, numbers[i]);
    };
    switch (read_numbers_in_blocks(stream, order * order, threads, KeptNumbers{order}, keep, sizes)) {
        case BlockReadStatus::ok: return LoadStatus::ok;
        case BlockReadStatus::no_memory: return LoadStatus::too_large;
        case BlockReadStatus::bad_data: break;
    }
    return LoadStatus::bad_data;
}

bool read_numbers(std::FILE* stream, double* numbers, std::uint64_t count) {
    return read_each_number(stream, count, [numbers](std::uint64_t i, double value) { numbers[i] = value; });
}

template <typename T>
std::unique_ptr<T[]> try_allocate(std::uint64_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<std::size_t>(count)]);
}

}  // namespace

std::int32_t object_count_of(const ClusterJob& job) {
    return is_matrix_input(job) ? job.column_count : job.row_count;
}

LoadStatus load_proximities(const ClusterJob& job, ProximityTriangle& triangle, int threads,
                            const BlockSizes& matrix_reading) {
    const std::int32_t n = object_count_of(job);
    auto distances = try_allocate<double>(static_cast<std::uint64_t>(triangle_size(n)));
    if (!distances) return LoadStatus::too_large;
    prefer_large_pages(distances.get(), static_cast<std::size_t>(triangle_size(n)) * sizeof(double));

    const common::FileHandle data = common::open_for_reading(job.data_path.c_str());
    if (!data) return LoadStatus::cannot_open;
    if (is_matrix_input(job)) {
        const LoadStatus read = read_matrix(data.get(), job, distances.get(), threads, matrix_reading);
        if (read != LoadStatus::ok) return read;
    } else {
        const std::uint64_t numbers =
            static_cast<std::uint64_t>(job.row_count) * static_cast<std::uint64_t>(job.column_count);
        auto rows = try_allocate<double>(numbers);
        if (!rows) return LoadStatus::too_large;
        if (!read_numbers(data.get(), rows.get(), numbers)) return LoadStatus::bad_data;
        fill_distances_from_rows(job.measure, rows.get(), job.row_count, job.column_count, distances.get(), threads);
    }

    triangle.object_count = n;
    triangle.distances = std::move(distances);
    return LoadStatus::ok;
}

LoadStatus triangle_from_rows(const DataRows& rows, ProximityTriangle& triangle, int threads) {
    const std::int32_t n = rows.row_count;
    auto distances = try_allocate<double>(static_cast<std::uint64_t>(triangle_size(n)));
    if (!distances) return LoadStatus::too_large;
    prefer_large_pages(distances.get(), static_cast<std::size_t>(triangle_size(n)) * sizeof(double));
    fill_distances_from_rows(rows.measure, rows.numbers.get(), n, rows.column_count, distances.get(), threads);
    triangle.object_count = n;
    triangle.distances = std::move(distances);
    return LoadStatus::ok;
}

double distance_of_matrix_entry(const ClusterJob& job, double entry) {
    return job.input_kind == InputKind::similarity_matrix ? 1.0 - entry : entry;
}

LoadStatus load_data_rows(const ClusterJob& job, DataRows& rows) {
    const std::uint64_t numbers = static_cast<std::uint64_t>(job.row_count) * static_cast<std::uint64_t>(job.column_count);
    auto data_numbers = try_allocate<double>(numbers);
    if (!data_numbers) return LoadStatus::too_large;
    const common::FileHandle data = common::open_for_reading(job.data_path.c_str());
    if (!data) return LoadStatus::cannot_open;
    if (!read_numbers(data.get(), data_numbers.get(), numbers)) return LoadStatus::bad_data;
    rows.row_count = job.row_count;
    rows.column_count = job.column_count;
    rows.measure = job.measure;
    rows.numbers = std::move(data_numbers);
    return LoadStatus::ok;
}

}  // namespace grovelink

namespace grovelink {

double row_tree_key(const DataRows& rows, std::int32_t x, std::int32_t y) {
    if (!row_tree_keys_are_sums(rows)) return rows.distance(x, y);
    // (x - y)^2 and (y - x)^2 are the same double: either order gives the sum.
    return squared_euclidean_distance(rows.row(x), rows.row(y), rows.column_count);
}

double distance_of_row_tree_key(const DataRows& rows, double key) {
    return row_tree_keys_are_sums(rows) && rows.measure != Measure::squared_euclidean ? std::sqrt(key) : key;
}

}  // namespace grovelink

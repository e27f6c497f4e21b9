#include "proximities.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "data_tokens.h"
#include "file_handle.h"
#include "large_pages.h"
#include "memory_budget.h"
#include "number_text.h"

namespace grovelink {
namespace {

// The 32-bit index arithmetic of the triangle reaches this many objects.
constexpr std::int64_t largest_object_count = 65536;

bool is_present(double value) { return value != 0.0; }

struct PresenceCounts {
    std::int32_t both = 0;          // a
    std::int32_t first_only = 0;    // b
    std::int32_t second_only = 0;   // c
    std::int32_t neither = 0;       // d
    std::int32_t total() const { return both + first_only + second_only + neither; }
};

PresenceCounts count_presence(const double* x, const double* y, std::int32_t column_count) {
    PresenceCounts counts;
    for (std::int32_t k = 0; k < column_count; ++k) {
        const bool in_x = is_present(x[k]);
        const bool in_y = is_present(y[k]);
        if (in_x && in_y) ++counts.both;
        else if (in_x) ++counts.first_only;
        else if (in_y) ++counts.second_only;
        else ++counts.neither;
    }
    return counts;
}

bool is_matrix_input(const ClusterJob& job) { return job.input_kind != 0; }

// Distance of the matrix entry in row b, column a (a < b).
double matrix_distance(const ClusterJob& job, double entry) { return job.input_kind == 1 ? 1.0 - entry : entry; }

void fill_from_rows_one_by_one(const ClusterJob& job, const double* rows, double* triangle) {
    const std::int32_t n = job.row_count;
    const std::size_t p = static_cast<std::size_t>(job.column_count);
    // Rows b in order and, inside, objects a < b visit the triangle's positions in order.
    std::size_t position = 0;
    for (std::int32_t b = 2; b <= n; ++b) {
        const double* row_b = rows + static_cast<std::size_t>(b - 1) * p;
        for (std::int32_t a = 1; a < b; ++a) {
            const double* row_a = rows + static_cast<std::size_t>(a - 1) * p;
            triangle[position++] = measured_distance(job.measure, row_a, row_b, job.column_count);
        }
    }
}

// Two doubles side by side, each lane rounded on its own as a double is.
using DoublePair = double __attribute__((vector_size(2 * sizeof(double))));

// Objects handled together: their columns, side by side, stay in the first
// level of the cache while every later object is measured against them.
constexpr std::size_t block_objects = 128;
constexpr std::size_t block_doubles = 8192;

// Squared Euclidean distances from the objects of one block to one later
// object `y`, into `sums`: for each pair the same sum, from 0.0 in column
// order, of the same squared differences x[k] - y[k] as
// squared_euclidean_distance; only the pairs are side by side, eight at a
// time so that their sums stay in registers.
void block_squared_distances(const double* columns, std::size_t objects, const double* y, std::size_t p,
                             double* sums) {
    const auto load = [](const double* at) {
        DoublePair x;
        __builtin_memcpy(&x, at, sizeof x);
        return x;
    };
    for (std::size_t i = 0; i < objects; i += 8) {
        DoublePair acc0 = {0.0, 0.0}, acc1 = acc0, acc2 = acc0, acc3 = acc0;
        for (std::size_t k = 0; k < p; ++k) {
            const DoublePair other = {y[k], y[k]};
            const double* column = columns + k * objects + i;
            const DoublePair d0 = load(column) - other, d1 = load(column + 2) - other;
            const DoublePair d2 = load(column + 4) - other, d3 = load(column + 6) - other;
            acc0 += d0 * d0;
            acc1 += d1 * d1;
            acc2 += d2 * d2;
            acc3 += d3 * d3;
        }
        __builtin_memcpy(sums + i, &acc0, sizeof acc0);
        __builtin_memcpy(sums + i + 2, &acc1, sizeof acc1);
        __builtin_memcpy(sums + i + 4, &acc2, sizeof acc2);
        __builtin_memcpy(sums + i + 6, &acc3, sizeof acc3);
    }
}

// Square roots, correctly rounded like std::sqrt, two at a time where the
// processor has the instruction.
void square_roots(const double* values, std::size_t count, double* out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= count; i += 2) {
        DoublePair pair;
        __builtin_memcpy(&pair, values + i, sizeof pair);
        pair = __builtin_ia32_sqrtpd(pair);
        __builtin_memcpy(out + i, &pair, sizeof pair);
    }
#endif
    for (; i < count; ++i) out[i] = std::sqrt(values[i]);
}

// Euclidean and squared Euclidean distances, a block of earlier objects
// against every later one at a time.
void fill_from_rows_in_blocks(const ClusterJob& job, const double* rows, double* triangle) {
    const auto n = static_cast<std::size_t>(job.row_count);
    const auto p = static_cast<std::size_t>(job.column_count);
    const bool square_root = job.measure != 1;
    std::vector<double> columns(block_doubles);
    double sums[block_objects];
    for (std::size_t first = 0; first < n; first += block_objects) {
        const std::size_t count = std::min(block_objects, n - first);
        // Columns of the block side by side; objects past the end read as 0.
        std::fill(columns.begin(), columns.end(), 0.0);
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t k = 0; k < p; ++k) columns[k * block_objects + i] = rows[(first + i) * p + k];
        }
        for (std::size_t b = first + 1; b < n; ++b) {
            block_squared_distances(columns.data(), block_objects, rows + b * p, p, sums);
            double* out = triangle + static_cast<std::size_t>(triangle_size(static_cast<std::int64_t>(b))) + first;
            const std::size_t pairs = std::min(count, b - first);
            if (square_root) {
                square_roots(sums, pairs, out);
            } else {
                std::copy(sums, sums + pairs, out);
            }
        }
    }
}

void fill_from_rows(const ClusterJob& job, const double* rows, double* triangle) {
    const bool euclidean = job.measure != 2 && job.measure != 3;
    const bool columns_fit = static_cast<std::size_t>(job.column_count) * block_objects <= block_doubles;
    if (euclidean && columns_fit) fill_from_rows_in_blocks(job, rows, triangle);
    else fill_from_rows_one_by_one(job, rows, triangle);
}

// Reads `count` numbers of the data file in order, handing each to `take`;
// false when the file runs out first or a token is not a number.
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

// Reads a matrix straight into the triangle: every number of the file is
// read and must be one, but only those below the diagonal are kept, in the
// order of their positions, and no row of the matrix is held.
bool read_matrix(std::FILE* stream, const ClusterJob& job, double* triangle) {
    const auto order = static_cast<std::uint64_t>(job.column_count);
    std::size_t position = 0;
    return read_each_number(stream, order * order, [&](std::uint64_t i, double value) {
        if (i % order < i / order) triangle[position++] = matrix_distance(job, value);
    });
}

bool read_numbers(std::FILE* stream, double* numbers, std::uint64_t count) {
    return read_each_number(stream, count, [numbers](std::uint64_t i, double value) { numbers[i] = value; });
}

template <typename T>
std::unique_ptr<T[]> try_allocate(std::uint64_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<std::size_t>(count)]);
}

}  // namespace

double squared_euclidean_distance(const double* x, const double* y, std::int32_t column_count) {
    double sum = 0.0;
    for (std::int32_t k = 0; k < column_count; ++k) {
        const double difference = x[k] - y[k];
        sum += difference * difference;
    }
    return sum;
}

double euclidean_distance(const double* x, const double* y, std::int32_t column_count) {
    return std::sqrt(squared_euclidean_distance(x, y, column_count));
}

// With no columns the quotient would be 0/0; two objects without variables
// are taken as alike, so the coefficient is 1 and the distance 0.
double simple_matching_coefficient(const double* x, const double* y, std::int32_t column_count) {
    const PresenceCounts counts = count_presence(x, y, column_count);
    if (counts.total() == 0) return 1.0;
    return static_cast<double>(counts.both + counts.neither) / static_cast<double>(counts.total());
}

double russell_rao_coefficient(const double* x, const double* y, std::int32_t column_count) {
    const PresenceCounts counts = count_presence(x, y, column_count);
    if (counts.total() == 0) return 1.0;
    return static_cast<double>(counts.both) / static_cast<double>(counts.total());
}

double measured_distance(std::int32_t measure, const double* x, const double* y, std::int32_t column_count) {
    switch (measure) {
        case 1: return squared_euclidean_distance(x, y, column_count);
        case 2: return 1.0 - simple_matching_coefficient(x, y, column_count);
        case 3: return 1.0 - russell_rao_coefficient(x, y, column_count);
        default: return euclidean_distance(x, y, column_count);
    }
}

std::int32_t object_count_of(const ClusterJob& job) {
    return is_matrix_input(job) ? job.column_count : job.row_count;
}

LoadStatus check_job_size(const ClusterJob& job, std::uint64_t extra_bytes) {
    if (job.row_count < 0 || job.column_count < 0) return LoadStatus::bad_counts;
    if (is_matrix_input(job) && job.row_count != job.column_count) return LoadStatus::bad_counts;
    const std::int64_t n = object_count_of(job);
    if (n > largest_object_count) return LoadStatus::too_large;
    // Both factors are below 2^31, so the product fits.
    const std::uint64_t numbers = static_cast<std::uint64_t>(job.row_count) * static_cast<std::uint64_t>(job.column_count);
    const std::uint64_t triangle_bytes = static_cast<std::uint64_t>(triangle_size(n)) * sizeof(double);
    if (numbers > (std::uint64_t{1} << 60) / sizeof(double)) return LoadStatus::too_large;
    // Raw data rows and the triangle live together while loading (a matrix
    // is read straight into the triangle, holding no rows); afterwards
    // the triangle lives with the clustering run's own tables.
    const std::uint64_t data_bytes = is_matrix_input(job) ? 0 : numbers * sizeof(double);
    const std::uint64_t loading = data_bytes + triangle_bytes;
    const std::uint64_t clustering = triangle_bytes + extra_bytes;
    if (std::max(loading, clustering) > memory_budget_bytes()) return LoadStatus::too_large;
    return LoadStatus::ok;
}

LoadStatus load_proximities(const ClusterJob& job, ProximityTriangle& triangle) {
    const std::int32_t n = object_count_of(job);
    auto distances = try_allocate<double>(static_cast<std::uint64_t>(triangle_size(n)));
    if (!distances) return LoadStatus::too_large;
    prefer_large_pages(distances.get(), static_cast<std::size_t>(triangle_size(n)) * sizeof(double));

    const common::FileHandle data = common::open_for_reading(job.data_path.c_str());
    if (!data) return LoadStatus::cannot_open;
    if (is_matrix_input(job)) {
        if (!read_matrix(data.get(), job, distances.get())) return LoadStatus::bad_data;
    } else {
        const std::uint64_t numbers =
            static_cast<std::uint64_t>(job.row_count) * static_cast<std::uint64_t>(job.column_count);
        auto rows = try_allocate<double>(numbers);
        if (!rows) return LoadStatus::too_large;
        if (!read_numbers(data.get(), rows.get(), numbers)) return LoadStatus::bad_data;
        fill_from_rows(job, rows.get(), distances.get());
    }

    triangle.object_count = n;
    triangle.distances = std::move(distances);
    return LoadStatus::ok;
}

}  // namespace grovelink

#include "proximities.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "data_tokens.h"
#include "decimal_text.h"
#include "file_handle.h"
#include "memory_budget.h"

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

void fill_from_rows(const ClusterJob& job, const double* rows, double* triangle) {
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

void fill_from_matrix(const ClusterJob& job, const double* rows, double* triangle) {
    const std::int32_t n = job.column_count;
    const std::size_t order = static_cast<std::size_t>(n);
    std::size_t position = 0;
    for (std::int32_t b = 2; b <= n; ++b) {
        for (std::int32_t a = 1; a < b; ++a) {
            const double entry = rows[static_cast<std::size_t>(b - 1) * order + static_cast<std::size_t>(a - 1)];
            triangle[position++] = matrix_distance(job, entry);
        }
    }
}

bool read_numbers(std::FILE* stream, double* numbers, std::uint64_t count) {
    DataTokens tokens(stream);
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto value = parse_decimal(tokens.next());
        if (!value) return false;
        numbers[i] = *value;
    }
    return true;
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
    const std::uint64_t data_bytes = numbers * sizeof(double);
    // The data rows and the triangle live together while loading; afterwards
    // the triangle lives with the clustering run's own tables.
    const std::uint64_t loading = data_bytes + triangle_bytes;
    const std::uint64_t clustering = triangle_bytes + extra_bytes;
    if (std::max(loading, clustering) > memory_budget_bytes()) return LoadStatus::too_large;
    return LoadStatus::ok;
}

LoadStatus load_proximities(const ClusterJob& job, ProximityTriangle& triangle) {
    const std::int32_t n = object_count_of(job);
    const std::uint64_t numbers = static_cast<std::uint64_t>(job.row_count) * static_cast<std::uint64_t>(job.column_count);
    auto rows = try_allocate<double>(numbers);
    auto distances = try_allocate<double>(static_cast<std::uint64_t>(triangle_size(n)));
    if (!rows || !distances) return LoadStatus::too_large;

    {
        const StreamHandle data = open_for_reading(job.data_path.c_str());
        if (!data) return LoadStatus::cannot_open;
        if (!read_numbers(data.get(), rows.get(), numbers)) return LoadStatus::bad_data;
    }
    if (is_matrix_input(job)) fill_from_matrix(job, rows.get(), distances.get());
    else fill_from_rows(job, rows.get(), distances.get());

    triangle.object_count = n;
    triangle.distances = std::move(distances);
    return LoadStatus::ok;
}

}  // namespace grovelink

// Distances between all pairs of objects, and the loader that builds them
// from the data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cluster_job.h"
#include "distances.h"

namespace grovelink {

// Position of the distance of objects a < b (numbered from 1) in the packed
// strict lower triangle: d(2,1); d(3,1), d(3,2); d(4,1), ...
// Formed in 64 bits, so that no intermediate product can overflow.
constexpr std::int64_t pair_index(std::int64_t a, std::int64_t b) { return (b - 1) * (b - 2) / 2 + a - 1; }

constexpr std::int64_t triangle_size(std::int64_t n) { return n < 2 ? 0 : n * (n - 1) / 2; }

// Where the pairs of row `row` (numbered from 0) start: the pair (partner,
// row), partner < row, lies at row_start(row) + partner.
inline std::size_t row_start(std::int32_t row) { return static_cast<std::size_t>(triangle_size(row)); }

struct ProximityTriangle {
    std::int32_t object_count = 0;
    std::unique_ptr<double[]> distances;

    // Distance of two different objects, in either order.
    double distance(std::int32_t x, std::int32_t y) const { return *place_of(x, y); }

    // Where that distance lies, for reading it ahead.
    const double* place_of(std::int32_t x, std::int32_t y) const {
        return distances.get() + (x < y ? pair_index(x, y) : pair_index(y, x));
    }
};

// The data rows of raw input, kept for a search that measures the pairs it
// needs itself instead of reading them from a triangle.
struct DataRows {
    std::int32_t row_count = 0;
    std::int32_t column_count = 0;
    std::int32_t measure = 0;
    std::unique_ptr<double[]> numbers;  // row after row

    const double* row(std::int32_t object) const {
        return numbers.get() + static_cast<std::size_t>(object - 1) * static_cast<std::size_t>(column_count);
    }
    // The distance the triangle would hold for two different objects.
    double distance(std::int32_t x, std::int32_t y) const {
        return x < y ? measured_distance(measure, row(x), row(y), column_count)
                     : measured_distance(measure, row(y), row(x), column_count);
    }
};

// What a run works on: the distances in the triangle, or, for a search that
// measures pairs itself, the data rows.
struct Proximities {
    ProximityTriangle triangle;
    DataRows rows;
};

// Number of objects the job clusters: the rows of raw data, the order of a matrix.
std::int32_t object_count_of(const ClusterJob& job);

enum class LoadStatus { ok, bad_counts, too_large, cannot_open, bad_data };

// Reads the data file and fills `triangle`, measuring raw rows on up to
// `threads` threads; on failure the triangle is left empty. Counts must have
// passed the run's plan (planning.h).
LoadStatus load_proximities(const ClusterJob& job, ProximityTriangle& triangle, int threads = 1);

// Reads the data file of raw input into `rows`; on failure they are left empty.
LoadStatus load_data_rows(const ClusterJob& job, DataRows& rows);

}  // namespace grovelink

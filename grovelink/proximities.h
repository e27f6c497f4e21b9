// Distances between all pairs of objects, and the loader that builds them
// from the data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cluster_job.h"

namespace grovelink {

// Position of the distance of objects a < b (numbered from 1) in the packed
// strict lower triangle: d(2,1); d(3,1), d(3,2); d(4,1), ...
// Formed in 64 bits, so that no intermediate product can overflow.
constexpr std::int64_t pair_index(std::int64_t a, std::int64_t b) { return (b - 1) * (b - 2) / 2 + a - 1; }

constexpr std::int64_t triangle_size(std::int64_t n) { return n < 2 ? 0 : n * (n - 1) / 2; }

struct ProximityTriangle {
    std::int32_t object_count = 0;
    std::unique_ptr<double[]> distances;

    // Distance of two different objects, in either order.
    double distance(std::int32_t x, std::int32_t y) const {
        return x < y ? distances[static_cast<std::size_t>(pair_index(x, y))]
                     : distances[static_cast<std::size_t>(pair_index(y, x))];
    }
};

using ProximityMeasure = double (*)(const double* x, const double* y, std::int32_t column_count);

double euclidean_distance(const double* x, const double* y, std::int32_t column_count);
double squared_euclidean_distance(const double* x, const double* y, std::int32_t column_count);
double simple_matching_coefficient(const double* x, const double* y, std::int32_t column_count);
double russell_rao_coefficient(const double* x, const double* y, std::int32_t column_count);

// The distance stored for two data rows under a measure code; codes outside
// 1 to 3 take the Euclidean distance.
double measured_distance(std::int32_t measure, const double* x, const double* y, std::int32_t column_count);

// Number of objects the job clusters: the rows of raw data, the order of a matrix.
std::int32_t object_count_of(const ClusterJob& job);

enum class LoadStatus { ok, bad_counts, too_large, cannot_open, bad_data };

// Checks the job's counts and memory needs without touching any file:
// negative counts, a matrix that is not square, and jobs whose data or
// distances cannot be held are refused here.
LoadStatus check_job_size(const ClusterJob& job, std::uint64_t extra_bytes);

// Reads the data file and fills `triangle`; on failure the triangle is left empty.
LoadStatus load_proximities(const ClusterJob& job, ProximityTriangle& triangle);

}  // namespace grovelink

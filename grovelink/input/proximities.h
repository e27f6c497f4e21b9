// Distances between all pairs of objects, and the loader that builds them
// from the data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "input/cluster_job.h"
#include "input/distances.h"
#include "input/matrix_reading.h"
#include "input/triangle.h"

namespace grovelink {

// The data rows of raw input, kept for a search that measures the pairs it
// needs itself instead of reading them from a triangle. Objects count from 0.
struct DataRows {
    std::int32_t row_count = 0;
    std::int32_t column_count = 0;
    Measure measure = Measure::euclidean;
    std::unique_ptr<double[]> numbers;  // row after row

    const double* row(std::int32_t object) const {
        return numbers.get() + static_cast<std::size_t>(object) * static_cast<std::size_t>(column_count);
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
// `threads` threads, a matrix in the reads of `matrix_reading`; on failure
// the triangle is left empty. Counts must have passed the run's plan
// (planning.h).
LoadStatus load_proximities(const ClusterJob& job, ProximityTriangle& triangle, int threads = 1,
                            const BlockSizes& matrix_reading = {});

// Reads the data file of raw input into `rows`; on failure they are left empty.
LoadStatus load_data_rows(const ClusterJob& job, DataRows& rows);

// Fills `triangle` from rows already read, as load_proximities fills it
// from the data file.
LoadStatus triangle_from_rows(const DataRows& rows, ProximityTriangle& triangle, int threads);

// The distance a matrix job takes from its entry in row b, column a (a < b):
// the entry itself, or 1 minus it for a matrix of similarities.
double distance_of_matrix_entry(const ClusterJob& job, double entry);

}  // namespace grovelink

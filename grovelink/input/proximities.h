// Distances between all pairs of objects, and the loader that builds them
// from the data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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

// An edge of a spanning tree over data rows, objects from 0, with the key
// its tree is minimal for: the squared sum of the Euclidean measures (rows
// with columns), the distance itself otherwise (row_tree_key).
struct RowTreeEdge {
    std::int32_t a;
    std::int32_t b;
    double key;
};

// What a run works on: the distances in the triangle, or, for a search that
// measures pairs itself, the data rows. `row_tree`, when a caller has grown
// a minimum spanning tree of the rows elsewhere (on several machines), is
// its n - 1 edges, which single linkage then takes instead of growing its
// own: any minimum spanning tree gives the same merges.
struct Proximities {
    ProximityTriangle triangle;
    DataRows rows;
    std::vector<RowTreeEdge> row_tree;
};

// The key a spanning tree over `rows` orders the pair x, y by (x != y): the
// squared sum of the Euclidean measures over rows with columns, as the
// loader forms it, whose root orders the pairs as the distances do; the
// distance otherwise.
double row_tree_key(const DataRows& rows, std::int32_t x, std::int32_t y);
// Whether the keys of these rows are squared sums.
inline bool row_tree_keys_are_sums(const DataRows& rows) {
    return is_euclidean(rows.measure) && rows.column_count > 0;
}
// The distance of a pair from its key.
double distance_of_row_tree_key(const DataRows& rows, double key);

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

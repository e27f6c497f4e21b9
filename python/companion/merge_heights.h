// The heights of the merges of a grovelink run over distances given in
// memory (condensed distances or a square matrix), for single linkage,
// complete linkage and average between groups: the same doubles, bit for
// bit, as the package's heights.py computes from the same merges.
#pragma once

#include <cstdint>

namespace companion {

enum class DistanceLayout : std::int32_t {
    // d(a, b), a < b (from 0), at n a - a (a + 1) / 2 + b - a - 1.
    condensed = 0,
    // An n x n matrix, row after row: d(a, b), a < b, in row b, column a.
    matrix_below_diagonal = 1,
    // The same matrix with the same bits on both sides of its diagonal:
    // d(a, b) in row a, column b as well, which is read row by row.
    symmetric_matrix = 2,
};

struct GivenDistances {
    DistanceLayout layout = DistanceLayout::condensed;
    const double* values = nullptr;
    std::int64_t n = 0;
    bool similarities = false;  // the distance is 1 minus the value
};

enum class HeightsStatus { ok, bad_merges, out_of_memory };

// Fills heights[0 .. n - 2] for `merges`, n - 1 pairs (receiving, absorbed)
// of the lowest object numbers (from 1) of the two clusters, as the schedule
// file gives them. Method 0 (single): the smallest distance between the two
// clusters; 1 (complete): the largest; 3 (average between groups): the sum,
// from 0.0 and in the library's order (the members of each cluster in the
// order they joined it, the receiving cluster's outer), over the product of
// the sizes. A merge of two lone objects is their distance. The distances
// are gathered on up to `threads` threads; the sums and extremes are taken
// in one order on one thread, so the heights do not depend on the threads.
HeightsStatus merge_heights(const std::int64_t* merges, int method, const GivenDistances& distances, int threads,
                            double* heights);

}  // namespace companion

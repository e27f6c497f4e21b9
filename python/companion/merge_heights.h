// The heights of the merges of a grovelink run over distances given in
// memory (condensed distances or a square matrix), for single linkage,
// complete linkage and average between groups: the same doubles, bit for
// bit, as the package's heights.py computes from the same merges.
#pragma once

#include <cstdint>

#include "given_distances.h"

namespace companion {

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

// The closest-pair searches of the merge loop that keep a number for every
// pair of current clusters instead of evaluating every pair at every step:
// CompleteLinkageSearch for complete linkage, AveragingSearch for the three
// averaging linkages. Single linkage takes the spanning tree
// (single_linkage_tree.h) instead.
#pragma once

#include <cstdint>
#include <memory>

#include "closest_pair.h"
#include "criteria.h"
#include "proximities.h"

namespace grovelink {

// Width of the averaging linkages' approximate sums: doubles, or floats for
// half the memory at the price of wider intervals (more exact evaluations).
// Complete linkage keeps doubles whatever the width: its values are exact.
enum class SumWidth { double_width, float_width };

class FastPairSearch {
public:
    // The search of `linkage` over `object_count` objects, or none: for
    // single linkage, and where the distances are too large or not finite
    // for the averaging search's intervals to hold (the literal loop then
    // runs). Complete linkage may take the triangle's distances over and
    // leave `triangle` empty (complete_linkage_search.h).
    static std::unique_ptr<PairSearch> create(ProximityTriangle& triangle, Linkage linkage, std::int32_t object_count,
                                              int threads = 1, SumWidth width = SumWidth::double_width);

    // Bytes the search that `create` makes over `object_count` objects takes
    // at most beyond the triangle; none for single linkage, for which it
    // makes none. `may_hold_negative_zero`: the distances may hold a -0.0,
    // as a matrix's may.
    static std::uint64_t bytes_for(std::int64_t object_count, Linkage linkage, bool may_hold_negative_zero,
                                   SumWidth width = SumWidth::double_width);
};

}  // namespace grovelink

// What one step of the merge loop decides, and the interface of the ways to
// decide it.
#pragma once

#include <cstdint>

#include "linkage/clusters.h"

namespace grovelink {

// Positions j < k of the pair a step merges and its criterion value.
struct ClosestPair {
    std::int32_t j = 0;
    std::int32_t k = 1;
    double best = 0.0;
};

// Whether a step may leave the value of its pair unevaluated where the
// pair is certain and what the search knows of its value decides the
// value's text (decided_text.h): the usual way, or every merge's value
// exact, so that a test can compare the values bit for bit.
enum class MergeValues { text_decided_allowed, always_exact };

// A way of finding each step's pair. Every one chooses, step by step, the
// pair that evaluating the criterion for every pair of current clusters in
// search order chooses: the smallest value, and among equal values the
// first pair in search order. The value is that one to the last bit, or,
// where a search says so (averaging_search.h), a double that prints as it
// does: the run only prints a merge's value.
class PairSearch {
public:
    virtual ~PairSearch() = default;

    // The pair to merge among the current clusters.
    virtual ClosestPair closest_pair(const ClusterTable& clusters) = 0;

    // Takes note of the merge of `pair`; `clusters` is the table after it.
    virtual void merged(const ClusterTable& clusters, const ClosestPair& pair) = 0;
};

}  // namespace grovelink

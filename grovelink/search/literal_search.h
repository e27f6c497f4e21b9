// The literal loop: every pair of current clusters evaluated at every step.
// The form that every other search must agree with, and the one that serves
// every linkage in the least memory.
#pragma once

#include "search/closest_pair.h"
#include "linkage/clusters.h"
#include "linkage/criteria.h"
#include "input/proximities.h"

namespace grovelink {

// Evaluates every pair of current clusters, j ascending and k ascending
// inside it, and keeps the first pair whose value is strictly below all
// before it, starting from the largest finite double. A step in which no
// value lies below that double takes the first pair holding the largest
// finite double, else the first holding +infinity, else the first pair
// (every value NaN); NaN is never preferred to a number.
ClosestPair find_closest_pair(const ProximityTriangle& triangle, const ClusterTable& clusters,
                              LinkageCriterion criterion);

// The literal loop as a search of its own.
class LiteralPairSearch final : public PairSearch {
public:
    LiteralPairSearch(const ProximityTriangle& triangle, LinkageCriterion criterion)
        : triangle_(triangle), criterion_(criterion) {}
    ClosestPair closest_pair(const ClusterTable& clusters) override {
        return find_closest_pair(triangle_, clusters, criterion_);
    }
    void merged(const ClusterTable&, const ClosestPair&) override {}

private:
    const ProximityTriangle& triangle_;
    LinkageCriterion criterion_;
};

}  // namespace grovelink

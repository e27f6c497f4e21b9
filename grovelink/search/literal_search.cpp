/*
 * Finds the pair of current clusters with the smallest criterion value by evaluating every pair in
 * search order and keeping only strict improvements below the largest finite double. When no value
 * falls below that double, a second pass over the pairs chooses by unordered_rank instead.
 */
#include "search/literal_search.h"

#include <cmath>
#include <cstdint>

#include "number_text.h"

namespace grovelink {
namespace {

using common::largest_finite;

// Order of preference among values that are not below the largest finite
// double: that double itself, then +infinity, then NaN.
int unordered_rank(double value) {
    // NaN ranks last, so a number is always preferred to it.
    if (std::isnan(value)) return 2;
    return value == largest_finite ? 0 : 1;
}

ClosestPair first_pair_of_lowest_rank(const ProximityTriangle& triangle, const ClusterTable& clusters,
                                      LinkageCriterion criterion) {
    // The first pair is the choice that stands when every value is NaN (rank 2 throughout).
    ClosestPair chosen{0, 1, criterion(triangle, clusters.list(0), clusters.list(1))};
    int chosen_rank = unordered_rank(chosen.best);
    const std::int32_t m = clusters.cluster_count();
    // Both loops stop once a rank-0 pair is taken, since no later pair can rank lower.
    for (std::int32_t j = 0; j + 1 < m && chosen_rank > 0; ++j) {
        for (std::int32_t k = j + 1; k < m && chosen_rank > 0; ++k) {
            const double v = criterion(triangle, clusters.list(j), clusters.list(k));
            // Only a strictly lower rank replaces the choice, so the first pair of each rank wins.
            if (unordered_rank(v) < chosen_rank) {
                chosen = {j, k, v};
                chosen_rank = unordered_rank(v);
            }
        }
    }
    return chosen;
}

}  // namespace

ClosestPair find_closest_pair(const ProximityTriangle& triangle, const ClusterTable& clusters,
                              LinkageCriterion criterion) {
    const std::int32_t m = clusters.cluster_count();
    ClosestPair chosen;
    // A pair holding exactly this value, +infinity or NaN never passes the strict test below; NaN
    // fails every comparison.
    double best = largest_finite;
    bool found = false;
    for (std::int32_t j = 0; j + 1 < m; ++j) {
        const ClusterList first = clusters.list(j);
        for (std::int32_t k = j + 1; k < m; ++k) {
            const double v = criterion(triangle, first, clusters.list(k));
            if (v < best) {
                best = v;
                chosen = {j, k, v};
                found = true;
            }
        }
    }
    // found stays false only when no value fell below the largest finite double; every pair is
    // then evaluated a second time.
    return found ? chosen : first_pair_of_lowest_rank(triangle, clusters, criterion);
}

}  // namespace grovelink

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "engine.h"

namespace grovelink {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::nan("");

// Values of the pairs of three singletons, in search order (1,2), (1,3), (2,3).
double pair_values[3];

double table_criterion(const ProximityTriangle&, ClusterList first, ClusterList second) {
    return pair_values[first.first() + second.first() - 3];
}

TEST(FindClosestPair, StrictMinimumThenTheOrderOfUnorderedValues) {
    struct Case {
        double values[3];
        std::int32_t j, k;
    };
    const Case cases[] = {
        {{2, 1, 1}, 0, 2},                 // ties keep the first pair
        {{nan, 5, 3}, 1, 2},               // NaN never beats a number
        {{3, nan, 3}, 0, 1},
        {{-inf, -inf, 0}, 0, 1},
        {{inf, DBL_MAX, nan}, 0, 2},       // nothing below the largest double: take it
        {{nan, inf, inf}, 0, 2},           // then +inf
        {{nan, nan, nan}, 0, 1},           // then the first pair
        {{DBL_MAX, DBL_MAX, 1e300}, 1, 2},
    };
    const ClusterTable clusters(3);
    const ProximityTriangle unused;
    for (const Case& c : cases) {
        std::copy(std::begin(c.values), std::end(c.values), pair_values);
        const ClosestPair pair = find_closest_pair(unused, clusters, table_criterion);
        EXPECT_EQ(pair.j, c.j) << c.values[0] << " " << c.values[1] << " " << c.values[2];
        EXPECT_EQ(pair.k, c.k) << c.values[0] << " " << c.values[1] << " " << c.values[2];
        const double chosen = c.values[pair.j + pair.k - 1];
        EXPECT_TRUE(pair.best == chosen || (std::isnan(pair.best) && std::isnan(chosen)));
    }
}

TEST(ClusterTable, MergeAppendsAndClosesTheGap) {
    ClusterTable table(5);
    table.merge(1, 3);  // {1} {2,4} {3} {5}
    table.merge(0, 2);  // {1,3} {2,4} {5}
    table.merge(1, 2);  // {1,3} {2,4,5}
    table.merge(0, 1);
    ASSERT_EQ(table.cluster_count(), 1);
    const ClusterList all = table.list(0);
    EXPECT_EQ(std::vector<std::int32_t>(all.members, all.members + all.count), (std::vector<std::int32_t>{1, 3, 2, 4, 5}));
}

}  // namespace
}  // namespace grovelink

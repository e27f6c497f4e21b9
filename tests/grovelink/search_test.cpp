#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "search/averaging_methods.h"
#include "search/averaging_search.h"
#include "search/literal_search.h"

namespace grovelink {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::nan("");

// Values of the pairs of three singletons, in search order (0,1), (0,2), (1,2).
double pair_values[3];

double table_criterion(const ProximityTriangle&, ClusterList first, ClusterList second) {
    return pair_values[first.first() + second.first() - 1];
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
    table.merge(1, 3);  // {0} {1,3} {2} {4}
    table.merge(0, 2);  // {0,2} {1,3} {4}
    table.merge(1, 2);  // {0,2} {1,3,4}
    table.merge(0, 1);
    ASSERT_EQ(table.cluster_count(), 1);
    const ClusterList all = table.list(0);
    EXPECT_EQ(std::vector<std::int32_t>(all.members, all.members + all.count), (std::vector<std::int32_t>{0, 2, 1, 3, 4}));
}

// A distance matrix of many near ties: every distance one of three values a
// hair apart, so that the averaging methods' intervals overlap and a step
// gathers many pairs to evaluate.
ProximityTriangle near_ties(std::int32_t n, std::uint64_t seed) {
    std::mt19937_64 draw(seed);
    const double values[] = {1.0, 1.0 + 0x1p-40, 1.0 - 0x1p-40};
    ProximityTriangle triangle;
    triangle.object_count = n;
    triangle.distances.reset(new double[static_cast<std::size_t>(triangle_size(n))]);
    for (std::int64_t i = 0; i < triangle_size(n); ++i) triangle.distances[static_cast<std::size_t>(i)] = values[draw() % 3];
    return triangle;
}

// The averaging search evaluating its candidates in batches far smaller
// than a step gathers chooses, step by step, the pair and the value that
// the literal loop chooses.
template <typename Method, typename Sum>
void expect_any_batch_to_choose_as_the_literal_loop(Linkage linkage) {
    constexpr std::int32_t n = 40;
    const ProximityTriangle triangle = near_ties(n, 7);
    for (const std::size_t batch : {std::size_t{1}, std::size_t{5}, std::size_t{0}}) {
        std::unique_ptr<PairSearch> search = AveragingSearch<Method, Sum>::create(triangle, n, 1, batch);
        ASSERT_NE(search, nullptr);
        ClusterTable clusters(n);
        for (std::int32_t step = 1; step < n; ++step) {
            const ClosestPair literal = find_closest_pair(triangle, clusters, criterion_of(linkage));
            const ClosestPair pair = search->closest_pair(clusters);
            ASSERT_EQ(pair.j, literal.j) << "batch " << batch << ", step " << step;
            ASSERT_EQ(pair.k, literal.k) << "batch " << batch << ", step " << step;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(pair.best), std::bit_cast<std::uint64_t>(literal.best))
                << "batch " << batch << ", step " << step;
            clusters.merge(pair.j, pair.k);
            search->merged(clusters, pair);
        }
    }
}

TEST(AveragingSearch, AnyBatchOfCandidatesChoosesAsTheLiteralLoop) {
    expect_any_batch_to_choose_as_the_literal_loop<AverageWithin, double>(Linkage::average_within);
    expect_any_batch_to_choose_as_the_literal_loop<AverageWithin, float>(Linkage::average_within);
    expect_any_batch_to_choose_as_the_literal_loop<AverageBetween, double>(Linkage::average_between);
    expect_any_batch_to_choose_as_the_literal_loop<AverageBetween, float>(Linkage::average_between);
    expect_any_batch_to_choose_as_the_literal_loop<MergedDispersion, double>(Linkage::merged_dispersion);
    expect_any_batch_to_choose_as_the_literal_loop<MergedDispersion, float>(Linkage::merged_dispersion);
}

}  // namespace
}  // namespace grovelink

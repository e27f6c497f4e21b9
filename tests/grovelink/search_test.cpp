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
#include "search/twin_objects.h"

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

// Objects on a line at 0, 0, 1, 2, 3, 3: the four at the ends have the same
// distances to the others, in a different order, and only those at the
// same place are twins. Every class found must hold twins alone, and the
// objects at 0 must be found together.
TEST(TwinClasses, HoldOnlyObjectsWithEqualDistancesToAllOthers) {
    const double place[] = {0, 0, 1, 2, 3, 3};
    constexpr std::int32_t n = 6;
    ProximityTriangle triangle;
    triangle.object_count = n;
    triangle.distances.reset(new double[static_cast<std::size_t>(triangle_size(n))]);
    const auto distance = [&](std::int32_t x, std::int32_t y) { return std::fabs(place[x] - place[y]); };
    for (std::int32_t row = 1; row < n; ++row) {
        for (std::int32_t partner = 0; partner < row; ++partner) {
            triangle.distances[row_start(row) + static_cast<std::size_t>(partner)] = distance(partner, row);
        }
    }
    const std::vector<std::int32_t> classes = twin_classes(triangle, n);
    ASSERT_EQ(classes.size(), std::size_t{n});
    EXPECT_EQ(classes[1], 0);
    for (std::int32_t p = 0; p < n; ++p) {
        for (std::int32_t q = 0; q < n; ++q) {
            if (p == q || classes[static_cast<std::size_t>(p)] != classes[static_cast<std::size_t>(q)]) continue;
            for (std::int32_t x = 0; x < n; ++x) {
                if (x == p || x == q) continue;
                EXPECT_EQ(distance(p, x), distance(q, x)) << p << " " << q << " " << x;
            }
        }
    }
}

// A distance matrix whose every distance is one of `values`, drawn with the
// weights given.
ProximityTriangle drawn_distances(std::int32_t n, std::uint64_t seed, const std::vector<double>& values,
                                  const std::vector<int>& weights) {
    std::mt19937_64 draw(seed);
    std::discrete_distribution<int> which(weights.begin(), weights.end());
    ProximityTriangle triangle;
    triangle.object_count = n;
    triangle.distances.reset(new double[static_cast<std::size_t>(triangle_size(n))]);
    for (std::int64_t i = 0; i < triangle_size(n); ++i) {
        triangle.distances[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(which(draw))];
    }
    return triangle;
}

// Many near ties: every distance one of three values a hair apart, so that
// the averaging methods' intervals overlap and a step gathers many pairs to
// evaluate.
ProximityTriangle near_ties(std::int32_t n, std::uint64_t seed) {
    return drawn_distances(n, seed, {1.0, 1.0 + 0x1p-40, 1.0 - 0x1p-40}, {1, 1, 1});
}

// The averaging search, evaluating its candidates in batches of `batch`
// (0: the usual size), chooses step by step the pair and the value that the
// literal loop chooses.
template <typename Method, typename Sum>
void expect_to_choose_as_the_literal_loop(const ProximityTriangle& triangle, Linkage linkage, std::size_t batch) {
    const std::int32_t n = triangle.object_count;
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

template <typename Method, typename Sum>
void expect_any_batch_to_choose_as_the_literal_loop(Linkage linkage) {
    constexpr std::int32_t n = 40;
    const ProximityTriangle triangle = near_ties(n, 7);
    for (const std::size_t batch : {std::size_t{1}, std::size_t{5}, std::size_t{0}}) {
        expect_to_choose_as_the_literal_loop<Method, Sum>(triangle, linkage, batch);
    }
}

// Nearly every distance one decimal: classes of twins, their pairs tied to
// the last bit, and rows whose tied pairs the step passes over by their
// floors.
template <typename Method, typename Sum>
void expect_mostly_equal_distances_to_choose_as_the_literal_loop(Linkage linkage) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        const std::int32_t n = 30 + static_cast<std::int32_t>(seed) * 3;
        const ProximityTriangle triangle = drawn_distances(n, seed, {0.7, 0.3, 1.1}, {400, static_cast<int>(seed % 3), 1});
        expect_to_choose_as_the_literal_loop<Method, Sum>(triangle, linkage, 0);
    }
}

TEST(AveragingSearch, MostlyEqualDistancesChooseAsTheLiteralLoop) {
    expect_mostly_equal_distances_to_choose_as_the_literal_loop<AverageWithin, float>(Linkage::average_within);
    expect_mostly_equal_distances_to_choose_as_the_literal_loop<AverageBetween, float>(Linkage::average_between);
    expect_mostly_equal_distances_to_choose_as_the_literal_loop<MergedDispersion, double>(Linkage::merged_dispersion);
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

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "number_text.h"
#include "search/averaging_methods.h"
#include "search/averaging_search.h"
#include "search/decided_text.h"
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

// Measured from the rows, twins are the rows the measure sees alike: equal
// numbers (either zero) for the Euclidean measures, the same numbers present
// for the others. Rows the measure tells apart stay apart.
TEST(TwinClasses, OfRowsAreTheRowsTheMeasureSeesAlike) {
    struct Case {
        Measure measure;
        std::vector<std::int32_t> classes;
    };
    // One column each: 0, -0, 2, 1, 2, -2.
    const double numbers[] = {0.0, -0.0, 2.0, 1.0, 2.0, -2.0};
    const Case cases[] = {
        {Measure::euclidean, {0, 0, 2, 3, 2, 5}},
        {Measure::squared_euclidean, {0, 0, 2, 3, 2, 5}},
        {Measure::simple_matching, {0, 0, 2, 2, 2, 2}},
        {Measure::russell_rao, {0, 0, 2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        DataRows rows;
        rows.row_count = 6;
        rows.column_count = 1;
        rows.measure = c.measure;
        rows.numbers.reset(new double[6]);
        std::copy(std::begin(numbers), std::end(numbers), rows.numbers.get());
        const RowDistances distances(rows);
        EXPECT_EQ(twin_classes(distances, 6), c.classes) << static_cast<int>(c.measure);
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

// Distances of many decimals, each drawn from [1, 2).
ProximityTriangle many_decimals(std::int32_t n, std::uint64_t seed) {
    ProximityTriangle triangle;
    triangle.object_count = n;
    triangle.distances.reset(new double[static_cast<std::size_t>(triangle_size(n))]);
    std::mt19937_64 draw(seed);
    for (std::int64_t i = 0; i < triangle_size(n); ++i) {
        triangle.distances[static_cast<std::size_t>(i)] = 1.0 + static_cast<double>(draw() >> 11) * 0x1p-53;
    }
    return triangle;
}

std::string fixed6(double value) {
    std::string text;
    common::append_fixed6(text, value);
    return text;
}

// The averaging search, evaluating its candidates in batches of `batch`
// (0: the usual size), chooses step by step the pair that the literal loop
// chooses, and its value to the last bit, or, at a step decided by text, a
// value that prints alike. Notes in `decided` (from step 1 on, at index
// step - 1) whether each step was decided by text.
template <typename Method, typename Sum>
void expect_to_choose_as_the_literal_loop(const ProximityTriangle& triangle, Linkage linkage, std::size_t batch,
                                          MergeValues merge_values = MergeValues::text_decided_allowed,
                                          std::vector<bool>* decided = nullptr) {
    const std::int32_t n = triangle.object_count;
    std::unique_ptr<PairSearch> search = AveragingSearch<Method, Sum>::create(triangle, n, 1, batch, merge_values);
    ASSERT_NE(search, nullptr);
    const auto& averaging = static_cast<const AveragingSearch<Method, Sum>&>(*search);
    ClusterTable clusters(n);
    for (std::int32_t step = 1; step < n; ++step) {
        const ClosestPair literal = find_closest_pair(triangle, clusters, criterion_of(linkage));
        const std::int64_t decided_before = averaging.steps_decided_by_text();
        const ClosestPair pair = search->closest_pair(clusters);
        ASSERT_EQ(pair.j, literal.j) << "batch " << batch << ", step " << step;
        ASSERT_EQ(pair.k, literal.k) << "batch " << batch << ", step " << step;
        if (decided) decided->push_back(averaging.steps_decided_by_text() != decided_before);
        if (averaging.steps_decided_by_text() == decided_before) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(pair.best), std::bit_cast<std::uint64_t>(literal.best))
                << "batch " << batch << ", step " << step;
        } else {
            ASSERT_EQ(fixed6(pair.best), fixed6(literal.best)) << "batch " << batch << ", step " << step;
        }
        clusters.merge(pair.j, pair.k);
        search->merged(clusters, pair);
    }
}

std::int64_t count_of(const std::vector<bool>& decided) { return std::count(decided.begin(), decided.end(), true); }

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

// Which intervals decide the text of every value they hold, and with which
// double: both ends print alike, on one side of zero.
TEST(DecidedText, OnlyWhereBothEndsPrintAlikeOnOneSideOfZero) {
    struct Case {
        double low, high;
        std::optional<double> value;
    };
    const double below_midpoint = std::nextafter(0.0000125, 0.0);  // prints 0.000012
    const Case cases[] = {
        {2.5000001, 2.5000004, 2.5000001},                     // one text, 2.500000
        {1.0, 1.0, 1.0},                                       // a point
        {0.7071067811865475, 0.7071067811865476, 0.7071067811865475},
        {0.0000120, below_midpoint, 0.0000120},                // up to just below a midpoint
        {below_midpoint, 0.0000125, std::nullopt},             // 0.000012 and 0.000013 (the double above)
        {2.4999994, 2.5000006, std::nullopt},                  // 2.499999 and 2.500001
        {0.9999995, 1.0000004, 0.9999995},                     // 1.000000 throughout (0.9999995 lies above the midpoint)
        {0.9999994, 1.0000004, std::nullopt},                  // 0.999999 and 1.000000
        {-0.0000004, 0.0000004, std::nullopt},                 // -0.000000 and 0.000000
        {-0.0, 0.0000001, std::nullopt},                       // -0.000000 and 0.000000
        {0.0, 0.0000001, std::nullopt},                        // reaches zero, whose sign may differ
        {-0.0, -0.0, std::nullopt},                            // -0.000000, yet a zero
        {-0x1p-1000, -0x1p-1074, -0x1p-1000},                  // -0.000000 throughout
        {-3.25000049, -3.2500001, -3.25000049},                // -3.250000 throughout
        {-3.2500006, -3.2500004, std::nullopt},                // -3.250001 and -3.250000
        {123456789.0000001, 123456789.0000004, 123456789.0000001},  // 123456789.000000 throughout
        {1e15 + 0.25, 1e15 + 0.5, std::nullopt},               // 1000000000000000.250000 and .500000
        {0x1p60, std::nextafter(0x1p60, inf), std::nullopt},   // large doubles print whole, each its own
        {1e300, 1e300, 1e300},
        {DBL_MAX, inf, std::nullopt},
        {5.0, 4.0, std::nullopt},                              // no interval
        {nan, 1.0, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> value = value_of_decided_text({c.low, c.high});
        EXPECT_EQ(value.has_value(), c.value.has_value()) << c.low << " to " << c.high;
        if (value && c.value) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*value), std::bit_cast<std::uint64_t>(*c.value)) << c.low;
            EXPECT_EQ(fixed6(*value), fixed6(c.low));
            EXPECT_EQ(fixed6(*value), fixed6(c.high));
        }
    }
}

// Average between groups on distances of many decimals: most steps whose
// pair is not a point are decided by the text of its interval, with the
// literal loop's files; the other methods read a merge's value and evaluate
// it, and so does every step when the test asks for exact values.
TEST(AveragingSearch, StepsDecidedByTextChooseAsTheLiteralLoop) {
    constexpr std::int32_t n = 60;
    const ProximityTriangle triangle = many_decimals(n, 5);
    std::vector<bool> decided;
    for (const std::size_t batch : {std::size_t{1}, std::size_t{0}}) {
        expect_to_choose_as_the_literal_loop<AverageBetween, double>(triangle, Linkage::average_between, batch,
                                                                     MergeValues::text_decided_allowed, &decided);
        expect_to_choose_as_the_literal_loop<AverageBetween, float>(triangle, Linkage::average_between, batch,
                                                                    MergeValues::text_decided_allowed, &decided);
    }
    EXPECT_GT(count_of(decided), n / 2);
    std::vector<bool> never;
    expect_to_choose_as_the_literal_loop<AverageBetween, float>(triangle, Linkage::average_between, 0,
                                                                MergeValues::always_exact, &never);
    expect_to_choose_as_the_literal_loop<AverageWithin, float>(triangle, Linkage::average_within, 0,
                                                               MergeValues::text_decided_allowed, &never);
    expect_to_choose_as_the_literal_loop<MergedDispersion, float>(triangle, Linkage::merged_dispersion, 0,
                                                                  MergeValues::text_decided_allowed, &never);
    EXPECT_EQ(count_of(never), 0);
}

// Objects 3, 5 and 8 at distance d from each other, every other distance
// between 1 and 2: step 1 merges objects 3 and 5, and step 2 merges them
// with object 8, certainly, at a value near d that no single evaluation
// gave: its interval decides the text unless it holds values of two texts,
// around a midpoint of six decimals or around zero; then the step
// evaluates. Sums held as floats give wider intervals: a few millionths of
// the value, or, with negative distances, of the largest distance.
TEST(AveragingSearch, CertainStepsEvaluateWhereTheIntervalHoldsTwoTexts) {
    struct Case {
        double d;
        bool decided_double;  // by text, with the sums held as doubles
        bool decided_float;
    };
    const Case cases[] = {
        {0.0000004, true, true},    // 0.000000
        {0.0000005, false, false},  // the midpoint between 0.000000 and 0.000001
        {0.0000015, false, false},
        {0.3000001, true, true},    // 0.300000
        {0.3000004, true, false},   // 0.300000; the float sums' interval reaches 0.300001
        {0.0, false, false},        // 0.000000 from above or -0.000000 from below
        {-1e-9, true, false},       // -0.000000; the float sums' interval reaches above zero
        {-1e-15, false, false},     // the interval reaches above zero
        {-0.0000005, false, false},
        {-0.0000004, true, false},  // -0.000000
    };
    constexpr std::int32_t n = 12;
    for (const Case& c : cases) {
        ProximityTriangle triangle = many_decimals(n, 9);
        for (const auto& [a, b] : {std::pair{3, 5}, std::pair{3, 8}, std::pair{5, 8}}) {
            triangle.distances[static_cast<std::size_t>(row_start(b)) + static_cast<std::size_t>(a)] = c.d;
        }
        std::vector<bool> decided_double;
        std::vector<bool> decided_float;
        expect_to_choose_as_the_literal_loop<AverageBetween, double>(triangle, Linkage::average_between, 0,
                                                                     MergeValues::text_decided_allowed, &decided_double);
        expect_to_choose_as_the_literal_loop<AverageBetween, float>(triangle, Linkage::average_between, 0,
                                                                    MergeValues::text_decided_allowed, &decided_float);
        ASSERT_EQ(decided_double.size(), static_cast<std::size_t>(n - 1));
        ASSERT_EQ(decided_float.size(), static_cast<std::size_t>(n - 1));
        EXPECT_FALSE(decided_double[0]) << c.d;  // a pair of single objects: a point
        EXPECT_EQ(decided_double[1], c.decided_double) << c.d;
        EXPECT_EQ(decided_float[1], c.decided_float) << c.d;
    }
}

}  // namespace
}  // namespace grovelink

// Complete linkage on keys: the keys keep the distances' order and know
// which doubles they stand for, and the search on them chooses the literal
// loop's pair at every step, with its value to the last bit, or, where the
// key decided the value's text, a value that prints alike.
#include "search/complete_linkage_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "number_text.h"
#include "search/distance_keys.h"
#include "search/literal_search.h"

namespace grovelink {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(DistanceKeys, KeepTheOrderAndKnowTheDoublesOfEachKey) {
    std::vector<double> distances = {0.0,  5e-324, 1e-310, 1e-300, 0.1,  0.5,    1.0,     std::nextafter(1.0, 2.0),
                                     3.5,  1e10,   1e300,  DBL_MAX, infinity};
    for (const std::uint32_t last : {0xffffffffu, 0xffffu})
    for (const double largest : {0.0, 5e-324, 1e-300, 1.0, 3.5, 1e300, DBL_MAX, infinity}) {
        const DistanceKeys keys(largest, last);
        for (std::size_t i = 0; i < distances.size(); ++i) {
            const double x = distances[i];
            const std::uint32_t key = keys.key(x);
            if (i > 0) {
                EXPECT_LE(keys.key(distances[i - 1]), key) << largest << " " << x;
            }
            EXPECT_EQ(key == last, x == infinity) << largest << " " << x;
            EXPECT_LE(key, last);
            const Interval doubles = keys.distances_of(key);
            EXPECT_LE(doubles.low, x) << largest << " " << x;
            EXPECT_GE(doubles.high, x) << largest << " " << x;
            EXPECT_EQ(keys.key(doubles.low), key);
            EXPECT_EQ(keys.key(doubles.high), key);
            if (doubles.low > 0.0) {
                EXPECT_LT(keys.key(std::nextafter(doubles.low, 0.0)), key);
            }
            if (doubles.high < infinity) {
                EXPECT_GT(keys.key(std::nextafter(doubles.high, infinity)), key);
            }
        }
        // The largest distance keeps a key of its own below the last
        // finite one, which a larger distance takes.
        if (largest > 1e-300 && largest < infinity) {
            EXPECT_LT(keys.key(largest), last - 1) << largest;
        }
    }
}

TEST(DistanceKeys, StandForTheDistancesWhereNoTwoShareAKey) {
    DistanceKeys keys(2.0);
    keys.take_distances({0.0, 0.5, 1.0, std::sqrt(2.0), 2.0});
    ASSERT_TRUE(keys.exact());
    for (const double d : {0.0, 0.5, 1.0, std::sqrt(2.0), 2.0}) EXPECT_EQ(keys.value_of(keys.key(d)), d);

    DistanceKeys close(2.0);
    close.take_distances({1.0, std::nextafter(1.0, 2.0)});
    EXPECT_FALSE(close.exact());
}

struct RowsCase {
    const char* what;
    std::int32_t rows;
    std::int32_t columns;
    Measure measure;
    double (*number)(std::mt19937_64&, std::int32_t row);
};

double uniform(std::mt19937_64& engine) { return static_cast<double>(engine() >> 11) * 0x1p-53; }

const RowsCase cases[] = {
    {"uniform", 70, 3, Measure::euclidean, [](std::mt19937_64& e, std::int32_t) { return uniform(e); }},
    {"uniform, squared", 60, 3, Measure::squared_euclidean,
     [](std::mt19937_64& e, std::int32_t) { return uniform(e); }},
    // Few distances, each of many pairs.
    {"grid of ties", 70, 2, Measure::euclidean,
     [](std::mt19937_64& e, std::int32_t) { return static_cast<double>(e() % 4); }},
    {"identical rows", 40, 2, Measure::euclidean, [](std::mt19937_64&, std::int32_t) { return 1.5; }},
    // Object 0 far from the rest: keys spread over a range far wider than
    // the distances, so that many pairs share one.
    {"first object far", 60, 2, Measure::euclidean,
     [](std::mt19937_64& e, std::int32_t row) { return row == 0 ? 1e6 : std::floor(uniform(e) * 1e4) / 1e4; }},
    // Distances of +infinity, and finite ones above every finite distance
    // from object 0: the keys are spread anew.
    {"overflowing", 50, 2, Measure::euclidean,
     [](std::mt19937_64& e, std::int32_t row) {
         constexpr double values[] = {0.0, 1.0, 0.5, 1e160, 1e100};
         return row == 0 ? 0.25 : values[e() % 5];
     }},
    // The matching measures: a few distances from 0 to 1.
    {"simple matching", 60, 5, Measure::simple_matching,
     [](std::mt19937_64& e, std::int32_t) { return static_cast<double>(e() % 3); }},
    {"russell rao", 60, 5, Measure::russell_rao,
     [](std::mt19937_64& e, std::int32_t) { return static_cast<double>(e() % 3); }},
    // Squares that underflow to zero.
    {"tiny, squared", 50, 2, Measure::squared_euclidean,
     [](std::mt19937_64& e, std::int32_t) { return uniform(e) * 1e-160; }},
};

DataRows rows_of(const RowsCase& c, std::uint64_t seed) {
    DataRows rows;
    rows.row_count = c.rows;
    rows.column_count = c.columns;
    rows.measure = c.measure;
    rows.numbers.reset(new double[static_cast<std::size_t>(c.rows) * static_cast<std::size_t>(c.columns)]);
    std::mt19937_64 engine(seed);
    for (std::int32_t row = 0; row < c.rows; ++row) {
        for (std::int32_t column = 0; column < c.columns; ++column) {
            rows.numbers[static_cast<std::size_t>(row * c.columns + column)] = c.number(engine, row);
        }
    }
    return rows;
}

std::string fixed6(double value) {
    std::string text;
    common::append_fixed6(text, value);
    return text;
}

struct Outcome {
    bool exact_keys = false;
    std::int64_t decided_by_text = 0;
};

// The literal loop's pairs, step by step, over the rows' triangle.
std::vector<ClosestPair> literal_steps(const DataRows& rows) {
    ProximityTriangle triangle;
    EXPECT_EQ(triangle_from_rows(rows, triangle, 1), LoadStatus::ok);
    ClusterTable clusters(rows.row_count);
    std::vector<ClosestPair> steps;
    for (std::int32_t step = 1; step < rows.row_count; ++step) {
        steps.push_back(find_closest_pair(triangle, clusters, criterion_of(Linkage::complete)));
        clusters.merge(steps.back().j, steps.back().k);
    }
    return steps;
}

// Runs the search on keys of `Key` over the rows against the literal
// loop's steps.
template <typename Key>
Outcome expect_to_choose_as_the_literal_loop(DataRows& rows, const std::vector<ClosestPair>& literal_pairs,
                                             MergeValues merge_values, std::size_t told, const std::string& what) {
    using Search = CompleteLinkageSearch<Key>;
    const std::int32_t n = rows.row_count;
    std::unique_ptr<PairSearch> search = Search::create(rows, n, 3, merge_values, told);
    if (search == nullptr) {
        ADD_FAILURE() << what;
        return {};
    }
    const auto& keyed = static_cast<const Search&>(*search);
    ClusterTable clusters(n);
    for (std::int32_t step = 1; step < n; ++step) {
        const ClosestPair& literal = literal_pairs[static_cast<std::size_t>(step - 1)];
        const std::int64_t decided_before = keyed.steps_decided_by_text();
        const ClosestPair pair = search->closest_pair(clusters);
        EXPECT_EQ(pair.j, literal.j) << what << ", step " << step;
        EXPECT_EQ(pair.k, literal.k) << what << ", step " << step;
        if (pair.j != literal.j || pair.k != literal.k) break;
        if (keyed.steps_decided_by_text() == decided_before) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(pair.best), std::bit_cast<std::uint64_t>(literal.best))
                << what << ", step " << step;
        } else {
            EXPECT_EQ(fixed6(pair.best), fixed6(literal.best)) << what << ", step " << step;
        }
        clusters.merge(pair.j, pair.k);
        search->merged(clusters, pair);
    }
    return {keyed.exact_keys(), keyed.steps_decided_by_text()};
}

// Keys of `Key` bits, exact where the distances allow and inexact
// throughout (told 0), every value evaluated or values decided by text.
template <typename Key>
void expect_keys_to_choose_as_the_literal_loop(DataRows& rows, const std::vector<ClosestPair>& literal_pairs,
                                               const std::string& what) {
    for (const std::size_t told : {std::size_t{0}, CompleteLinkageSearch<Key>::most_distances_told}) {
        for (const MergeValues values : {MergeValues::always_exact, MergeValues::text_decided_allowed}) {
            const std::string run = what + ", " + std::to_string(sizeof(Key) * 8) + " bits, told " +
                                    std::to_string(told) +
                                    (values == MergeValues::always_exact ? ", exact" : ", by text");
            const Outcome outcome = expect_to_choose_as_the_literal_loop<Key>(rows, literal_pairs, values, told, run);
            if (told == 0) {
                EXPECT_FALSE(outcome.exact_keys) << run;
            }
            if (values == MergeValues::always_exact) {
                EXPECT_EQ(outcome.decided_by_text, 0) << run;
            }
        }
    }
}

// Every case on keys of 32 and 16 bits, against the literal loop's steps
// found once for each set of rows.
TEST(CompleteLinkageOnKeys, ChoosesAsTheLiteralLoop) {
    for (const RowsCase& c : cases) {
        for (std::uint64_t seed = 1; seed <= 3; ++seed) {
            DataRows rows = rows_of(c, seed);
            const std::vector<ClosestPair> literal_pairs = literal_steps(rows);
            const std::string what = std::string(c.what) + ", seed " + std::to_string(seed);
            expect_keys_to_choose_as_the_literal_loop<std::uint32_t>(rows, literal_pairs, what);
            expect_keys_to_choose_as_the_literal_loop<std::uint16_t>(rows, literal_pairs, what);
        }
    }
}

// Where the keys may stand for the distances, and where the key of a step
// alone decides its text.
TEST(CompleteLinkageOnKeys, KeysExactForFewDistancesAndTextsDecidedForMany) {
    DataRows grid = rows_of(cases[2], 5);
    EXPECT_TRUE(expect_to_choose_as_the_literal_loop<std::uint32_t>(grid, literal_steps(grid),
                                                                    MergeValues::text_decided_allowed, 4096, "grid")
                    .exact_keys);
    DataRows uniform_rows = rows_of(cases[0], 5);
    const Outcome uniform_outcome =
        expect_to_choose_as_the_literal_loop<std::uint32_t>(uniform_rows, literal_steps(uniform_rows),
                                                            MergeValues::text_decided_allowed, 0, "uniform");
    EXPECT_GT(uniform_outcome.decided_by_text, uniform_rows.row_count / 2);
}

// A NaN distance (rows holding infinities) leaves the order of the
// criterion's comparisons to decide its value: the search declines.
TEST(CompleteLinkageOnKeys, DeclinesRowsWithANaNDistance) {
    DataRows rows;
    rows.row_count = 3;
    rows.column_count = 1;
    rows.numbers.reset(new double[3]{1.0, infinity, infinity});
    EXPECT_EQ(CompleteLinkageSearch<std::uint32_t>::create(rows, 3, 1), nullptr);
}

}  // namespace
}  // namespace grovelink

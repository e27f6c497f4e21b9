// The distances a search measures from the rows against the loader's
// triangle, bit for bit: one pair, a row of them, and sums of many in order,
// for every measure, on both widths of lanes.
#include "input/row_distances.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "input/distances.h"

namespace grovelink {
namespace {

// number produces each entry of the rows, so one case fixes both the shape and the kind of values.
struct RowsCase {
    const char* what;
    std::int32_t rows;
    std::int32_t columns;
    double (*number)(std::mt19937_64&);
};

// The top 53 bits of a draw, scaled by 2^-53, give [0,1), which is stretched to [-10,10).
double uniform(std::mt19937_64& engine) { return static_cast<double>(engine() >> 11) * 0x1p-53 * 20.0 - 10.0; }
// Gives 0, 1 or 2, so the presence measures see absent columns and present ones with unequal
// values.
double presence(std::mt19937_64& engine) { return static_cast<double>(engine() % 3); }
// Zeros of either sign, overflowing differences and the smallest numbers.
double extreme(std::mt19937_64& engine) {
    constexpr double values[] = {0.0, -0.0, 1e160, -1e160, 5e-324, 1.0, 1.7976931348623157e308, 3.0};
    return values[engine() % 8];
}

// The count is taken in size_t so that rows × columns cannot overflow int32. The same seed always
// gives the same rows.
DataRows rows_of(const RowsCase& c, Measure measure, std::uint64_t seed) {
    DataRows rows;
    rows.row_count = c.rows;
    rows.column_count = c.columns;
    rows.measure = measure;
    const auto count = static_cast<std::size_t>(c.rows) * static_cast<std::size_t>(c.columns);
    rows.numbers.reset(new double[count]);
    std::mt19937_64 engine(seed);
    for (std::size_t i = 0; i < count; ++i) rows.numbers[i] = c.number(engine);
    return rows;
}

// Distances alike to the last bit, NaN alike to any NaN.
bool same_bits(double x, double y) {
    // Bit comparison tells -0.0 from 0.0, which == treats as equal. The second test accepts any
    // NaN, since a NaN never equals itself.
    return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y) || (x != x && y != y);
}

// The loader's triangle, filled by fill_distances_from_rows, is the reference. Every RowDistances
// query must reproduce its bits for all four measures. A failing ASSERT returns only from this
// helper, so the next case still runs.
void expect_triangle_bits(const RowsCase& c) {
    for (const Measure measure :
         {Measure::euclidean, Measure::squared_euclidean, Measure::simple_matching, Measure::russell_rao}) {
        const DataRows rows = rows_of(c, measure, 7 + static_cast<std::uint64_t>(c.rows));
        std::vector<double> triangle(static_cast<std::size_t>(triangle_size(c.rows)));
        fill_distances_from_rows(measure, rows.numbers.get(), c.rows, c.columns, triangle.data(), 3);
        const RowDistances distances(rows);
        std::vector<double> scratch(distances.scratch_size());
        for (std::int32_t b = 1; b < c.rows; ++b) {
            // lower_row(b) gives b's distances to each a < b, placed at index a. distance(b, a) is
            // checked too, with the larger object first.
            const double* lower = distances.lower_row(b, scratch.data());
            for (std::int32_t a = 0; a < b; ++a) {
                const double stored = triangle[static_cast<std::size_t>(pair_index(a, b))];
                ASSERT_TRUE(same_bits(lower[a], stored)) << c.what << ", measure " << static_cast<int>(measure)
                                                         << ", row " << b << ", partner " << a;
                ASSERT_TRUE(same_bits(distances.distance(b, a), stored)) << c.what;
            }
        }
        // One object against every other, and sums and the largest of many in a
        // scattered order.
        std::vector<std::int32_t> others;
        // These loops give a scattered order. With an even count such as 40, each object appears
        // once. With an odd count such as 61, both loops visit only the even objects, so each of
        // those appears twice; the expected sum and largest count them the same way.
        for (std::int32_t x = c.rows - 1; x >= 0; x -= 2) others.push_back(x);
        for (std::int32_t x = 0; x < c.rows; x += 2) others.push_back(x);
        for (const std::int32_t object : {0, c.rows / 2, c.rows - 1}) {
            // fill_row writes object's distance to each x at scratch[x].
            distances.fill_row(object, c.rows, scratch.data());
            std::vector<std::int32_t> partners;
            // The starting values 0.5 and -1.0 are passed unchanged to add_distances and
            // largest_distance. Floating-point addition depends on order, so the sum must be built
            // partner by partner in the same order.
            double sum = 0.5;
            double largest = -1.0;
            for (const std::int32_t x : others) {
                // An object is never its own partner.
                if (x == object) continue;
                ASSERT_TRUE(same_bits(scratch[static_cast<std::size_t>(x)], distances.distance(object, x))) << c.what;
                partners.push_back(x);
                sum += distances.distance(object, x);
                if (distances.distance(object, x) > largest) largest = distances.distance(object, x);
            }
            const auto count = static_cast<std::int32_t>(partners.size());
            const double added = distances.add_distances(0.5, object, partners.data(), count);
            EXPECT_TRUE(same_bits(added, sum)) << c.what << ", measure " << static_cast<int>(measure);
            EXPECT_TRUE(same_bits(distances.largest_distance(-1.0, object, partners.data(), count), largest))
                << c.what << ", measure " << static_cast<int>(measure);
        }
    }
}

// The objects alone through a run of merges, packed anew as they dwindle:
// each object's distances to those still alone, at their places.
void expect_single_objects_measured(const RowsCase& c) {
    for (const Measure measure : {Measure::euclidean, Measure::simple_matching}) {
        const DataRows rows = rows_of(c, measure, 3);
        const RowDistances distances(rows);
        // singles tracks which objects are still alone. alone mirrors this, so each fill can be
        // checked at place(x) for every object still alone.
        SingleObjectDistances singles(distances);
        std::vector<char> alone(static_cast<std::size_t>(c.rows), 1);
        std::vector<double> out(singles.scratch_size());
        std::mt19937_64 engine(5);
        for (int merge = 0; merge < c.rows; ++merge) {
            const auto object = static_cast<std::int32_t>(engine() % static_cast<std::uint64_t>(c.rows));
            // A drawn object may already have been merged; then only merged is exercised.
            if (alone[static_cast<std::size_t>(object)]) {
                singles.fill(object, out.data());
                for (std::int32_t x = 0; x < c.rows; ++x) {
                    if (x == object || !alone[static_cast<std::size_t>(x)]) continue;
                    ASSERT_TRUE(same_bits(out[singles.place(x)], distances.distance(object, x)))
                        << c.what << ", merge " << merge << ", objects " << object << " and " << x;
                }
            }
            // other may equal object or be merged already, and merged is called anyway. Both are
            // then marked as no longer alone.
            const auto other = static_cast<std::int32_t>(engine() % static_cast<std::uint64_t>(c.rows));
            singles.merged(object, other);
            alone[static_cast<std::size_t>(object)] = 0;
            alone[static_cast<std::size_t>(other)] = 0;
        }
    }
}

// Forbids the four-lane sums while it lives (see distances.h).
struct TwoLanesOnly {
    // Wide lanes stay forbidden until the destructor allows them again, so tests that follow see
    // the usual setting.
    TwoLanesOnly() { allow_wide_distance_lanes(false); }
    ~TwoLanesOnly() { allow_wide_distance_lanes(true); }
};

// The cases cover signed and overflowing values, one column, and zero columns, where every
// distance is 0. They also include a row wider than the loader's blocks.
const RowsCase cases[] = {
    {"uniform rows", 61, 10, uniform},
    {"rows of 0, 1 and 2", 40, 7, presence},
    {"rows at the ends of the range", 37, 3, extreme},
    {"one column", 19, 1, uniform},
    {"no columns", 9, 0, uniform},
    {"more columns than the loader takes in blocks", 17, 70, uniform},
};

TEST(RowDistances, MeasureWhatTheTriangleHolds) {
    for (const RowsCase& c : cases) expect_triangle_bits(c);
}

TEST(RowDistances, MeasureTheObjectsStillAloneAsTheyDwindle) {
    for (const RowsCase& c : cases) expect_single_objects_measured(c);
}

TEST(RowDistances, MeasureWhatTheTriangleHoldsOnTwoLanes) {
    // two_lanes lives through the whole loop, so every case is measured with two lanes only.
    const TwoLanesOnly two_lanes;
    for (const RowsCase& c : cases) expect_triangle_bits(c);
}

}  // namespace
}  // namespace grovelink

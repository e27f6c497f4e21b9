/*
 * Tests the proximity loader from slot packing up to whole files. pair_index and triangle_size
 * give each pair of objects one slot, and measured_distance computes the value stored there.
 * load_proximities reads the data file that a ClusterJob names into a ProximityTriangle. Jobs
 * meant to be refused go through plan_run first; only the jobs it accepts reach load_proximities,
 * which must then leave the triangle without storage.
 */
#include "input/proximities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "run/planning.h"
#include "temp_folder.h"

namespace grovelink {
namespace {

using testsupport::TempFolder;

// For a < b the slot is b(b-1)/2 + a, so every pair ending at b comes after all pairs ending below
// b. For example, (1,3) gives 3 + 1 = 4.
TEST(PairIndex, PacksTheStrictLowerTriangleRowByRow) {
    EXPECT_EQ(pair_index(0, 1), 0);
    EXPECT_EQ(pair_index(0, 2), 1);
    EXPECT_EQ(pair_index(1, 2), 2);
    EXPECT_EQ(pair_index(0, 3), 3);
    EXPECT_EQ(pair_index(1, 3), 4);
    EXPECT_EQ(pair_index(2, 3), 5);
    // Since triangle_size(n) is n(n-1)/2, 65536 objects need 2147450880 slots, just under the
    // int32 limit, and the last pair takes the last slot.
    EXPECT_EQ(pair_index(65534, 65535), triangle_size(65536) - 1);
}

TEST(Measures, StoreTheDistanceOfTheirCode) {
    struct Case {
        std::vector<double> x, y;
        std::int32_t measure;
        double stored;
    };
    // Code 0 is the Euclidean distance and 1 is its square; codes 4 and -7 also give the Euclidean
    // result. Codes 2 and 3 count a column as present when it is nonzero, whatever its sign. For
    // {1,0,2,0} and {3,0,0,0}, one of the four columns differs in presence, giving 0.25. One
    // column is present in both, giving 1 - 1/4 = 0.75.
    const Case cases[] = {
        {{0, 0}, {3, 4}, 0, 5.0},
        {{0, 0}, {3, 4}, 1, 25.0},
        {{0, 0}, {3, 4}, 4, 5.0},
        {{0, 0}, {3, 4}, -7, 5.0},
        {{1, 0, 2, 0}, {3, 0, 0, 0}, 2, 0.25},
        {{1, 0, 2, 0}, {3, 0, 0, 0}, 3, 0.75},
        {{-1.5, 0}, {2, 0}, 2, 0.0},
        {{-1.5, 0}, {2, 0}, 3, 0.5},
        {{-0.0, 1}, {0.0, 1}, 2, 0.0},  // -0.0 counts as absent
        {{0.1, 0.2, 0.3}, {0.3, 0.1, 0.0}, 1, (0.1 - 0.3) * (0.1 - 0.3) + (0.2 - 0.1) * (0.2 - 0.1) + 0.3 * 0.3},
    };
    for (const Case& c : cases) {
        const auto p = static_cast<std::int32_t>(c.x.size());
        // EXPECT_EQ compares exactly, so the last case holds only if the squared differences are
        // added column by column, left to right.
        EXPECT_EQ(measured_distance(measure_of_code(c.measure), c.x.data(), c.y.data(), p), c.stored) << "measure " << c.measure;
        // Swapping the two rows must give the same bits, because both orders share one slot.
        EXPECT_EQ(measured_distance(measure_of_code(c.measure), c.y.data(), c.x.data(), p), c.stored) << "symmetric, measure " << c.measure;
    }
}

TEST(Measures, NoColumnsMeanNoDistance) {
    const double none = 0.0;
    // With p = 0 no column is compared, and all four measures must store 0.
    for (std::int32_t measure : {0, 1, 2, 3}) EXPECT_EQ(measured_distance(measure_of_code(measure), &none, &none, 0), 0.0) << measure;
}

// Returns the triangle_size(object_count_of(job)) stored values in slot order. The copy is taken
// before the temporary folder goes out of scope.
std::vector<double> load(const std::string& data, std::int32_t kind, std::int32_t rows, std::int32_t columns,
                         std::int32_t measure = 0) {
    TempFolder folder;
    folder.write("data.txt", data);
    ClusterJob job;
    job.data_path = (folder / "data.txt").string();
    job.input_kind = input_kind_of_code(kind);
    job.row_count = rows;
    job.column_count = columns;
    job.measure = measure_of_code(measure);
    ProximityTriangle triangle;
    EXPECT_EQ(load_proximities(job, triangle), LoadStatus::ok);
    const auto n = static_cast<std::size_t>(triangle_size(object_count_of(job)));
    return std::vector<double>(triangle.distances.get(), triangle.distances.get() + n);
}

TEST(LoadProximities, MatricesUseOnlyTheStrictLowerTriangle) {
    // Kind 2 reads a distance matrix and keeps the entries below the diagonal in slot order: (1,0)
    // = 5, (2,0) = 9, (2,1) = 4.
    EXPECT_EQ(load("0 5 9\n5 0 4\n9 4 0\n", 2, 3, 3), (std::vector<double>{5, 9, 4}));
    // The entries above the diagonal no longer mirror those below, and they are ignored. Kinds 7
    // and -1 load the matrix as kind 2 does.
    EXPECT_EQ(load("0 1 1\n5 0 1\n9 4 0\n", 2, 3, 3), (std::vector<double>{5, 9, 4}));
    EXPECT_EQ(load("0 1 1\n5 0 1\n9 4 0\n", 7, 3, 3), (std::vector<double>{5, 9, 4}));
    EXPECT_EQ(load("0 1 1\n5 0 1\n9 4 0\n", -1, 3, 3), (std::vector<double>{5, 9, 4}));
    // Kind 1 reads similarities and stores 1 minus each lower entry, so 0.8, 0.6 and 0.4 become
    // 0.2, 0.4 and 0.6.
    EXPECT_EQ(load("1 0.2 0.3\n0.8 1 0.9\n0.6 0.4 1\n", 1, 3, 3), (std::vector<double>{1 - 0.8, 1 - 0.6, 1 - 0.4}));
}

TEST(LoadProximities, LineBreaksCarryNoMeaning) {
    const std::vector<double> expected = load("1 2\n4 6\n0 -1\n", 0, 3, 2);
    EXPECT_EQ(load("1\n2\n4\n6\n0\n-1\n", 0, 3, 2), expected);
    EXPECT_EQ(load("1 2 4 6 0 -1", 0, 3, 2), expected);
    // Any whitespace separates numbers, and reading stops after rows × columns numbers, so the
    // text after the sixth number is never parsed.
    EXPECT_EQ(load("\t1\r\n2 \v4\f6 0 -1 and more text that is never read", 0, 3, 2), expected);
    // Rows (1,2), (4,6) and (0,-1) give sqrt(9+16) = 5, sqrt(1+9) and sqrt(16+49).
    EXPECT_EQ(expected, (std::vector<double>{5, std::sqrt(10.0), std::sqrt(65.0)}));
}

TEST(LoadProximities, FewObjectsGiveAnEmptyTriangle) {
    // One object has no pair, so triangle_size(1) is 0. With no rows, an empty file is accepted.
    EXPECT_TRUE(load("3 4\n", 0, 1, 2).empty());
    EXPECT_TRUE(load("", 0, 0, 2).empty());
    EXPECT_TRUE(load("", 2, 0, 0).empty());
}

TEST(LoadProximities, RefusesDataItCannotServe) {
    struct Case {
        const char* what;
        const char* data;
        std::int32_t kind, rows, columns;
        PlanStatus size_status;
        LoadStatus load_status;
    };
    // The count cases stop at plan_run: 65536 × 65536 numbers go beyond 32 bits, and 2000000000
    // objects need too many slots. The data cases pass planning and must fail while parsing.
    const Case cases[] = {
        {"too few numbers", "1 2 3", 0, 2, 2, PlanStatus::ok, LoadStatus::bad_data},
        {"text for a number", "1 2 x 4", 0, 2, 2, PlanStatus::ok, LoadStatus::bad_data},
        {"number with a tail", "1 2 1.5abc 4", 0, 2, 2, PlanStatus::ok, LoadStatus::bad_data},
        {"nan", "1 nan 3 4", 0, 2, 2, PlanStatus::ok, LoadStatus::bad_data},
        {"overflow", "1 1e999 3 4", 0, 2, 2, PlanStatus::ok, LoadStatus::bad_data},
        {"hexadecimal", "0x10 1 3 4", 0, 2, 2, PlanStatus::ok, LoadStatus::bad_data},
        {"negative rows", "", 0, -1, 2, PlanStatus::bad_counts, LoadStatus::ok},
        {"negative columns", "", 0, 2, -1, PlanStatus::bad_counts, LoadStatus::ok},
        {"matrix not square", "0 1 1 0 1 1", 2, 2, 3, PlanStatus::bad_counts, LoadStatus::ok},
        {"far too many objects", "", 0, 2000000000, 1, PlanStatus::too_large, LoadStatus::ok},
        {"far too many numbers", "", 0, 2, 2147483647, PlanStatus::too_large, LoadStatus::ok},
        {"product beyond 32 bits", "", 0, 65536, 65536, PlanStatus::too_large, LoadStatus::ok},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        folder.write("data.txt", c.data);
        ClusterJob job;
        job.data_path = (folder / "data.txt").string();
        job.input_kind = input_kind_of_code(c.kind);
        job.row_count = c.rows;
        job.column_count = c.columns;
        EXPECT_EQ(plan_run(job, CallOptions{}).status, c.size_status) << c.what;
        // Only jobs that plan_run accepts are loaded.
        if (c.size_status != PlanStatus::ok) continue;
        ProximityTriangle triangle;
        EXPECT_EQ(load_proximities(job, triangle), c.load_status) << c.what;
        EXPECT_FALSE(triangle.distances) << c.what;
    }
    // This job is not planned; the loader alone reports that it cannot open the file.
    ClusterJob missing;
    missing.data_path = "/nonexistent-folder/data.txt";
    missing.row_count = 2;
    missing.column_count = 1;
    ProximityTriangle triangle;
    EXPECT_EQ(load_proximities(missing, triangle), LoadStatus::cannot_open);
}

}  // namespace
}  // namespace grovelink

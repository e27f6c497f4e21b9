// The fast closest-pair search against the literal loop: thousands of random
// jobs, each run as main1 runs it once with each search, every result file
// compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "input/cluster_job.h"
#include "input/distances.h"
#include "metafile_codes.h"
#include "run/planning.h"
#include "run_call.h"
#include "search/search_forms.h"
#include "temp_folder.h"

namespace grovelink {
namespace {

using testsupport::TempFolder;

// Draws from a fully specified engine only, so that every platform makes the
// same jobs.
class Draw {
public:
    explicit Draw(std::uint64_t seed) : engine_(seed) {}
    std::int32_t between(std::int32_t low, std::int32_t high) {
        return low + static_cast<std::int32_t>(engine_() % static_cast<std::uint64_t>(high - low + 1));
    }
    double unit() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }
    bool chance(double p) { return unit() < p; }

private:
    std::mt19937_64 engine_;
};

std::string shortest_text(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The settings of a job (its paths are the run's own) and its data file.
struct Job {
    grovelink_test::MetafileCodes settings;
    std::string data;

    std::vector<std::int32_t> numbers() const { return settings.in_order(); }

    std::string describe() const {
        std::string text = "metafile numbers";
        for (const std::int32_t value : numbers()) text += " " + std::to_string(value);
        return text + "\n" + data;
    }
};

// The numbers of a job's data file, one draw per number.
using NumberSource = std::function<double(Draw&)>;

struct JobShape {
    bool matrix;
    std::int32_t input_kind_choices[3];
    std::int32_t most_columns;  // raw data
    NumberSource number;
};

// Method codes a job draws from.
struct Methods {
    std::int32_t lowest = 0;
    std::int32_t highest = 4;
};

Job make_job(Draw& draw, const JobShape& shape, std::int32_t objects, Methods methods) {
    Job job;
    grovelink_test::MetafileCodes& s = job.settings;
    s.input_kind = shape.input_kind_choices[draw.between(0, 2)];
    s.row_count = objects;
    s.column_count = shape.matrix ? objects : draw.between(1, shape.most_columns);
    s.measure = draw.between(-1, 4);
    s.method = draw.between(methods.lowest, methods.highest);
    s.cluster_count = draw.between(0, objects + 1);
    s.top_count = draw.between(0, objects + 1);
    for (std::int32_t row = 0; row < s.row_count; ++row) {
        for (std::int32_t column = 0; column < s.column_count; ++column) {
            job.data += shortest_text(shape.number(draw));
            job.data += column + 1 < s.column_count ? ' ' : '\n';
        }
    }
    return job;
}

struct Files {
    int returned = 0;
    std::string membership, schedule, dendrogram, top_clusters;
};

Files run(const TempFolder& folder, const Job& job, const CallOptions& options) {
    std::string meta;
    for (const char* name : {"data.txt", "memb.txt", "sched.txt", "dend.txt", "top.txt"}) {
        meta += (folder / name).string() + "\n";
    }
    for (const std::int32_t value : job.numbers()) meta += std::to_string(value) + "\n";
    // Every file is made anew: rewriting a file in place after emptying it
    // makes some file systems write it out at once, which slows the many
    // small jobs down for nothing.
    for (const char* name : {"job.meta", "data.txt", "memb.txt", "sched.txt", "dend.txt", "top.txt"}) {
        std::filesystem::remove(folder / name);
    }
    folder.write("job.meta", meta);
    folder.write("data.txt", job.data);
    Files files;
    // Thousands of small calls: their files need not reach the disk.
    CallOptions unsynced = options;
    unsynced.results_synced = false;
    files.returned = run_call((folder / "job.meta").string().c_str(), unsynced);
    files.membership = folder.read("memb.txt");
    files.schedule = folder.read("sched.txt");
    files.dendrogram = folder.read("dend.txt");
    files.top_clusters = folder.read("top.txt");
    return files;
}

bool same_files(const Files& x, const Files& y) {
    return x.returned == y.returned && x.schedule == y.schedule && x.membership == y.membership &&
           x.dendrogram == y.dendrogram && x.top_clusters == y.top_clusters;
}

constexpr CallOptions literal_search{SearchMode::literal, 1};
constexpr CallOptions fast_on_one_thread{SearchMode::fast, 1};
constexpr CallOptions fast_on_several_threads{SearchMode::fast, 5};
// The fast form takes the averaging methods' sums as floats.
constexpr CallOptions float_sums_on_several_threads{SearchMode::fast, 3};
constexpr CallOptions double_sums_on_one_thread{SearchMode::double_sums, 1};
constexpr CallOptions double_sums_on_several_threads{SearchMode::double_sums, 3};
// The averaging methods on raw rows over the triangle, or over the rows
// themselves, whatever the plan would take.
constexpr CallOptions triangle_on_one_thread{SearchMode::fast, 1, DataForm::triangle};
constexpr CallOptions triangle_on_several_threads{SearchMode::fast, 3, DataForm::triangle};
constexpr CallOptions rows_on_one_thread{SearchMode::fast, 1, DataForm::rows};
constexpr CallOptions rows_on_several_threads{SearchMode::fast, 3, DataForm::rows};
// Complete linkage on the 16-bit keys it takes where 32-bit keys do not fit
// (on the rows, which the plan leaves to the triangle for small jobs).
constexpr CallOptions short_keys_on_one_thread{SearchMode::short_keys, 1, DataForm::rows};
constexpr CallOptions short_keys_on_several_threads{SearchMode::short_keys, 3, DataForm::rows};
// The averaging methods' sums as doubles on the rows.
constexpr CallOptions rows_double_sums_on_one_thread{SearchMode::double_sums, 1, DataForm::rows};

// The share of each table's jobs that a run makes, in percent: all of them
// unless GROVELINK_DIFFERENTIAL_PERCENT (1 to 100) says fewer, for runs under
// an emulated machine. The jobs run are the first of the same sequence.
int jobs_to_run(int jobs) {
    const char* setting = std::getenv("GROVELINK_DIFFERENTIAL_PERCENT");
    if (setting == nullptr || *setting == '\0') return jobs;
    const std::string_view text(setting);
    int percent = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), percent);
    if (error != std::errc() || end != text.data() + text.size() || percent < 1 || percent > 100) {
        ADD_FAILURE() << "GROVELINK_DIFFERENTIAL_PERCENT must be a whole number from 1 to 100, not \"" << text << "\"";
        return jobs;
    }
    return std::max(1, jobs * percent / 100);
}

// Runs `jobs` random jobs of the shape with object counts from `fewest` to
// `most`, stopping at the first that differs: the fast search on one thread
// and, every other job, on several, against the literal loop.
void expect_same_files(const JobShape& shape, std::uint64_t seed, int jobs, std::int32_t fewest, std::int32_t most,
                       Methods methods = {}, const CallOptions* only = nullptr) {
    TempFolder folder;
    Draw draw(seed);
    const int run_jobs = jobs_to_run(jobs);
    for (int i = 0; i < run_jobs; ++i) {
        const Job job = make_job(draw, shape, draw.between(fewest, most), methods);
        const Files literal = run(folder, job, literal_search);
        const CallOptions& fast_options = only ? *only : i % 2 == 0 ? fast_on_one_thread : fast_on_several_threads;
        const Files fast = run(folder, job, fast_options);
        ASSERT_TRUE(same_files(literal, fast))
            << "job " << i << " of seed " << seed << " on " << fast_options.threads << " threads: " << job.describe()
            << "\nliteral schedule:\n"
            << literal.schedule << "\nfast schedule:\n"
            << fast.schedule;
    }
}

// Uniform reals, full precision or a few decimals.
double uniform_number(Draw& draw) {
    const double value = -10.0 + 20.0 * draw.unit();
    return draw.chance(0.5) ? value : std::round(value * 1000.0) / 1000.0;
}

// Very few distinct values: distances repeat exactly, and so do many
// criterion values, also of clusters of several members.
double small_integer(Draw& draw) { return draw.between(0, 2); }

// Magnitudes over sixteen decades, some negative, some zeros of either sign:
// every sum depends on the order of its terms.
double order_dependent_number(Draw& draw) {
    if (draw.chance(0.05)) return draw.chance(0.5) ? 0.0 : -0.0;
    const double magnitude = (1.0 + draw.unit()) * std::pow(10.0, draw.between(-8, 8));
    return draw.chance(0.2) ? -magnitude : magnitude;
}

// A few decimals that no power of two divides: the values of cluster pairs
// tie with many others up to their last bits, and whether a tie is exact
// depends on the order of the sums.
double few_decimals(Draw& draw) {
    constexpr double values[] = {0.1, 0.2, 0.3, 0.7};
    return values[draw.between(0, 3)];
}

// Ones a few last bits apart, and zeros: different squared sums of a pair
// of rows round to the same root, so pairs tie at a distance while their
// sums differ.
double one_and_last_bits(Draw& draw) {
    const double value = 1.0 + draw.between(0, 3) * 0x1p-52;
    return draw.chance(0.3) ? 0.0 : draw.chance(0.3) ? -value : value;
}

// Ordinary rows where now and then a number is so large that its squared
// differences overflow: every distance of that row is +infinity (or, with
// two such rows, finite between them).
double number_or_overflowing(Draw& draw) {
    if (draw.chance(0.03)) return draw.chance(0.5) ? 1e160 : -1e160;
    return uniform_number(draw);
}

// Every distance the same number, or nearly every one: all objects are
// alike, every pair of clusters of equal sizes ties to the last bit.
double one_decimal(Draw&) { return 0.7; }
double one_decimal_mostly(Draw& draw) { return draw.chance(0.02) ? 0.3 : 0.7; }

// Ordinary distances, and now and then one that puts the mean of a few of
// them on a midpoint of six decimals (0.0000005 and the like, whose doubles
// lie a hair off it), at zero, or a hair below it: the values that print
// differently on either side.
double number_near_text_boundaries(Draw& draw) {
    constexpr double values[] = {0.0000005, 0.0000015, 0.0, -0.0000005, -1e-15, 0.0000004};
    if (draw.chance(0.08)) return values[draw.between(0, 5)];
    return 1.0 + draw.unit();
}

double similarity_number(Draw& draw) { return std::round((-1.0 + 3.0 * draw.unit()) * 1e4) / 1e4; }

// The ends of the double range: sums overflow, and single and complete
// linkage meet their starting values.
double extreme_number(Draw& draw) {
    constexpr double values[] = {1.7976931348623157e308, -1.7976931348623157e308, 1e308, -1e300, 1e200, 5e-324,
                                 0.0, -0.0, 1.0, 3.0};
    return values[draw.between(0, 9)];
}

const JobShape uniform_rows{false, {0, 0, 0}, 5, uniform_number};
const JobShape integer_rows{false, {0, 0, 0}, 4, small_integer};
const JobShape integer_matrices{true, {2, 2, 1}, 0, small_integer};
const JobShape order_dependent_matrices{true, {2, 7, 2}, 0, order_dependent_number};
const JobShape near_tie_matrices{true, {2, 2, 2}, 0, few_decimals};
const JobShape text_boundary_matrices{true, {2, 2, 2}, 0, number_near_text_boundaries};
const JobShape similarity_matrices{true, {1, 1, 1}, 0, similarity_number};
const JobShape extreme_matrices{true, {2, -3, 2}, 0, extreme_number};
const JobShape extreme_rows{false, {0, 0, 0}, 3, extreme_number};
const JobShape root_tie_rows{false, {0, 0, 0}, 4, one_and_last_bits};
const JobShape overflowing_rows{false, {0, 0, 0}, 4, number_or_overflowing};
// Every row the same; every distance the same.
const JobShape constant_rows{false, {0, 0, 0}, 3, one_decimal};
const JobShape constant_matrices{true, {2, 2, 1}, 0, one_decimal};
const JobShape nearly_constant_matrices{true, {2, 2, 2}, 0, one_decimal_mostly};

TEST(Differential, UniformRows) { expect_same_files(uniform_rows, 11, 600, 2, 60); }

TEST(Differential, SmallIntegerRowsWithManyTies) { expect_same_files(integer_rows, 12, 600, 2, 60); }

TEST(Differential, SmallIntegerDistanceMatrices) { expect_same_files(integer_matrices, 13, 400, 2, 40); }

TEST(Differential, SumsThatDependOnTheirOrder) { expect_same_files(order_dependent_matrices, 14, 600, 2, 50); }

TEST(Differential, NearTiesOfFewDecimals) { expect_same_files(near_tie_matrices, 18, 500, 2, 50); }

TEST(Differential, SimilarityMatrices) { expect_same_files(similarity_matrices, 15, 300, 2, 40); }

TEST(Differential, ValuesAtTheEndsOfTheRange) {
    expect_same_files(extreme_matrices, 16, 300, 2, 30);
    expect_same_files(extreme_rows, 17, 300, 2, 30);
    expect_same_files(overflowing_rows, 19, 300, 2, 40);
}

// Identical rows, one distance everywhere, or nearly: ties of whole
// classes of objects alike, which the averaging methods find without
// evaluating every pair.
TEST(Differential, ObjectsAlikeAndDistancesAllEqual) {
    expect_same_files(constant_rows, 24, 200, 2, 60);
    expect_same_files(constant_matrices, 25, 200, 2, 60);
    expect_same_files(nearly_constant_matrices, 26, 300, 2, 50);
    expect_same_files(constant_matrices, 27, 4, 100, 160);
}

// Single linkage merges level by level of equal values; these jobs have
// levels that join many clusters at once, zeros of both signs, and values
// at the ends of the range.
TEST(Differential, SingleLinkageWithLevelsOfManyEqualValues) {
    const Methods single{0, 0};
    expect_same_files(integer_matrices, 41, 500, 2, 70, single);
    expect_same_files(integer_rows, 42, 300, 2, 120, single);
    expect_same_files(near_tie_matrices, 43, 300, 2, 70, single);
    expect_same_files(order_dependent_matrices, 44, 300, 2, 60, single);
    expect_same_files(extreme_matrices, 45, 300, 2, 40, single);
    expect_same_files(extreme_rows, 46, 200, 2, 40, single);
    expect_same_files(integer_rows, 47, 6, 300, 600, single);
    expect_same_files(root_tie_rows, 48, 300, 2, 120, single);
}

// Forbids the four-lane sums (AVX2) while it lives, so that a processor
// that has them also runs the two-lane ones, all that a processor with
// SSE2 alone has.
class TwoLaneSumsOnly {
public:
    TwoLaneSumsOnly() { allow_wide_distance_lanes(false); }
    ~TwoLaneSumsOnly() { allow_wide_distance_lanes(true); }
    TwoLaneSumsOnly(const TwoLaneSumsOnly&) = delete;
    TwoLaneSumsOnly& operator=(const TwoLaneSumsOnly&) = delete;
};

// Single linkage over rows measures its pairs in the lanes the processor
// has; on two lanes it must give the same files as on four.
TEST(Differential, SingleLinkageOnTwoLaneSums) {
    const TwoLaneSumsOnly two_lanes;
    const Methods single{0, 0};
    expect_same_files(uniform_rows, 81, 200, 2, 120, single);
    expect_same_files(integer_rows, 82, 200, 2, 120, single);
    expect_same_files(root_tie_rows, 83, 200, 2, 120, single);
    expect_same_files(extreme_rows, 84, 100, 2, 40, single);
}

// The raw-row shapes that stress complete linkage and the averaging
// methods, with their search on the data `one` and `several` choose (on one
// thread and on several), with seeds from `first_seed` on.
void expect_raw_rows_agree(Methods methods, const CallOptions* one, const CallOptions* several,
                           std::uint64_t first_seed) {
    struct Batch {
        const JobShape& shape;
        int jobs;
        std::int32_t fewest;
        std::int32_t most;
        const CallOptions* options;
    };
    const Batch batches[] = {
        {uniform_rows, 200, 2, 60, one},         {integer_rows, 200, 2, 60, several},
        {overflowing_rows, 100, 2, 40, several}, {constant_rows, 100, 2, 60, one},
        {uniform_rows, 4, 150, 300, several},
    };
    std::uint64_t seed = first_seed;
    for (const Batch& batch : batches) {
        expect_same_files(batch.shape, seed++, batch.jobs, batch.fewest, batch.most, methods, batch.options);
    }
}
// The averaging methods on the rows for every measure (the plan takes them
// for the Euclidean measures on short rows), and over the triangle for every
// measure (the plan takes it for the others).
TEST(Differential, AveragingOnTheRowsForEveryMeasure) {
    expect_raw_rows_agree(Methods{2, 4}, &rows_on_one_thread, &rows_on_several_threads, 121);
}
TEST(Differential, AveragingOverTheTriangleOfRawRows) {
    expect_raw_rows_agree(Methods{2, 4}, &triangle_on_one_thread, &triangle_on_several_threads, 101);
}
// Complete linkage on the keys of the rows' distances, which the plan takes
// for every measure, 32 bits wide or 16 where those do not fit, and over the
// triangle's values.
TEST(Differential, CompleteLinkageOnKeysAndOverTheTriangle) {
    expect_raw_rows_agree(Methods{1, 1}, &rows_on_one_thread, &rows_on_several_threads, 131);
    expect_raw_rows_agree(Methods{1, 1}, &short_keys_on_one_thread, &short_keys_on_several_threads, 151);
    expect_raw_rows_agree(Methods{1, 1}, &triangle_on_one_thread, &triangle_on_several_threads, 141);
}
// On two lanes of sums the rows must give the same files as on the four the
// processor may have.
TEST(Differential, AveragingOnRowsOnTwoLaneSums) {
    const TwoLaneSumsOnly two_lanes;
    const Methods averaging{2, 4};
    expect_same_files(uniform_rows, 111, 200, 2, 80, averaging, &rows_on_several_threads);
    expect_same_files(integer_rows, 112, 200, 2, 80, averaging, &rows_on_one_thread);
    expect_same_files(root_tie_rows, 113, 100, 2, 80, averaging, &rows_on_several_threads);
}
// The job shapes that stress the averaging methods' intervals, run under
// one form of their search with seeds from `first_seed` on.
void expect_averaging_form_agrees(const CallOptions* form, std::uint64_t first_seed) {
    struct Batch {
        const JobShape& shape;
        int jobs;
        std::int32_t fewest;
        std::int32_t most;
    };
    const Batch batches[] = {
        {uniform_rows, 300, 2, 60},
        {integer_rows, 300, 2, 60},
        {order_dependent_matrices, 300, 2, 50},
        {near_tie_matrices, 300, 2, 50},
        {similarity_matrices, 200, 2, 40},
        {extreme_matrices, 200, 2, 30},
        {overflowing_rows, 200, 2, 40},
        {constant_matrices, 100, 2, 60},
        {nearly_constant_matrices, 200, 2, 50},
        {uniform_rows, 6, 150, 300},
        {order_dependent_matrices, 4, 100, 200},
    };
    const Methods averaging{2, 4};
    std::uint64_t seed = first_seed;
    for (const Batch& batch : batches) {
        expect_same_files(batch.shape, seed++, batch.jobs, batch.fewest, batch.most, averaging, form);
    }
}

// Average between groups takes a certain step's value from its interval
// where every value of the interval prints alike: ordinary distances,
// where that is the rule, and distances whose means lie on the boundaries
// of the text, where the interval often holds two texts and the step
// evaluates.
TEST(Differential, AverageBetweenValuesDecidedByTheirText) {
    const Methods average_between{3, 3};
    expect_same_files(uniform_rows, 91, 300, 2, 80, average_between);
    expect_same_files(text_boundary_matrices, 92, 400, 2, 60, average_between);
    expect_same_files(text_boundary_matrices, 93, 200, 2, 60, average_between, &double_sums_on_several_threads);
    expect_same_files(text_boundary_matrices, 94, 200, 2, 60, Methods{2, 4});
    expect_same_files(uniform_rows, 95, 4, 200, 400, average_between);
}

// The averaging methods with their sums held as floats, their first form
// (the fast runs above take it too): wider intervals, the same files.
TEST(Differential, AveragingWithSumsHeldAsFloats) { expect_averaging_form_agrees(&float_sums_on_several_threads, 51); }

// The same with the sums held as doubles, the form a run falls back to when
// the distances are too large for sums held as floats.
TEST(Differential, AveragingWithSumsHeldAsDoubles) {
    expect_averaging_form_agrees(&double_sums_on_several_threads, 71);
    // On one thread, over the rows and over the triangle.
    const Methods averaging{2, 4};
    expect_same_files(integer_rows, 61, 200, 2, 60, averaging, &rows_double_sums_on_one_thread);
    expect_same_files(overflowing_rows, 63, 100, 2, 40, averaging, &rows_double_sums_on_one_thread);
    expect_same_files(order_dependent_matrices, 62, 200, 2, 50, averaging, &double_sums_on_one_thread);
}

// Single linkage on tens of thousands of rows grows its tree with a team of
// threads; the files must be those of one thread (which the tests above tie
// to the literal loop, far too slow at this size).
TEST(Differential, LargeSingleLinkageAlikeOnOneThreadAndOnSeveral) {
    TempFolder folder;
    Draw draw(61);
    const Job job = make_job(draw, uniform_rows, 33000, Methods{0, 0});
    const Files one = run(folder, job, fast_on_one_thread);
    const Files several = run(folder, job, CallOptions{SearchMode::fast, 4});
    ASSERT_EQ(one.returned, 0);
    EXPECT_TRUE(same_files(one, several));
}

TEST(Differential, MediumSizes) {
    expect_same_files(uniform_rows, 21, 8, 100, 300);
    expect_same_files(integer_rows, 22, 8, 100, 300);
    expect_same_files(order_dependent_matrices, 23, 6, 100, 200);
}

// The loader measures many pairs side by side; each stored distance must be
// the one the measure gives for that pair alone. Row counts cross several
// blocks of objects, column counts the most a block takes side by side; the
// sums are formed in the lanes the processor has, and in two lanes.
TEST(LoadProximities, DistancesMeasuredSideBySideEqualThoseOfEachPair) {
    struct Case {
        std::int32_t rows, columns, measure;
        bool two_lanes_only = false;
    };
    const Case cases[] = {{300, 1, 0},       {300, 10, 0},       {300, 10, 1}, {129, 64, 5},
                          {130, 65, 0},      {2, 3, 1},          {257, 7, -2}, {300, 10, 0, true},
                          {300, 10, 1, true}, {130, 65, 0, true}};
    Draw draw(31);
    TempFolder folder;
    for (const Case& c : cases) {
        std::optional<TwoLaneSumsOnly> two_lanes;
        if (c.two_lanes_only) two_lanes.emplace();
        std::vector<double> numbers;
        std::string text;
        for (std::int32_t i = 0; i < c.rows * c.columns; ++i) {
            numbers.push_back(uniform_number(draw) * std::pow(10.0, draw.between(-3, 3)));
            text += shortest_text(numbers.back()) + "\n";
        }
        folder.write("rows.txt", text);
        ClusterJob job;
        job.data_path = (folder / "rows.txt").string();
        job.row_count = c.rows;
        job.column_count = c.columns;
        job.measure = measure_of_code(c.measure);
        ProximityTriangle triangle;
        ASSERT_EQ(load_proximities(job, triangle), LoadStatus::ok);
        const auto row = [&](std::int32_t object) { return numbers.data() + object * c.columns; };
        for (std::int32_t b = 1; b < c.rows; ++b) {
            for (std::int32_t a = 0; a < b; ++a) {
                const double expected = measured_distance(job.measure, row(a), row(b), c.columns);
                ASSERT_EQ(std::bit_cast<std::uint64_t>(triangle.distance(a, b)), std::bit_cast<std::uint64_t>(expected))
                    << "objects " << a << " and " << b << " of " << c.rows << " rows, " << c.columns << " columns";
            }
        }
    }
}

// The comparisons above mean something only if the fast searches run: the
// pair table does for complete linkage and the averaging methods on
// ordinary distances, and leaves the literal loop to distances whose sums
// could overflow (distances of +infinity are no bar); single linkage takes
// its spanning tree, over the rows or over a matrix.
TEST(SearchForms, TakeTheirCriteriaUnlessSumsCouldOverflow) {
    // Fresh distances for every search: complete linkage takes them over.
    const auto made = [](SearchForm form, Linkage linkage, double largest) {
        Proximities proximities;
        proximities.triangle.object_count = 3;
        proximities.triangle.distances.reset(new double[3]{1.0, largest, 3.0});
        return search_form_row(form).create(proximities, linkage, 3, 1, MergeValues::text_decided_allowed) != nullptr;
    };
    EXPECT_TRUE(made(SearchForm::complete_linkage_table, Linkage::complete, 2.0));
    for (std::int32_t method = 2; method <= 4; ++method) {
        EXPECT_TRUE(made(SearchForm::averaging_double_sums, *linkage_for_method(method), 2.0)) << "method " << method;
        EXPECT_TRUE(made(SearchForm::averaging_float_sums, *linkage_for_method(method), 2.0)) << "method " << method;
    }
    EXPECT_TRUE(made(SearchForm::complete_linkage_table, Linkage::complete, 1e307));
    EXPECT_FALSE(made(SearchForm::averaging_double_sums, Linkage::average_between, 1e307));
    EXPECT_FALSE(made(SearchForm::averaging_float_sums, Linkage::merged_dispersion, 1e37));
    // +infinity is a sum's value exactly when it is one of its terms'.
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(made(SearchForm::averaging_float_sums, Linkage::average_within, infinity));
    EXPECT_TRUE(made(SearchForm::averaging_double_sums, Linkage::merged_dispersion, infinity));

    ClusterJob single;
    single.row_count = 3;
    single.column_count = 2;
    single.method = 0;
    EXPECT_EQ(plan_run(single, fast_on_one_thread).forms, std::vector{SearchForm::single_linkage_rows});
    single.input_kind = InputKind::distance_matrix;
    single.column_count = 3;
    EXPECT_EQ(plan_run(single, fast_on_one_thread).forms,
              (std::vector{SearchForm::single_linkage_triangle, SearchForm::literal}));
}

}  // namespace
}  // namespace grovelink

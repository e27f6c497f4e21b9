// The plan of a call: which jobs it refuses and which search it picks for
// the memory at hand.
#include "run/planning.h"

#include <gtest/gtest.h>

#include "input/matrix_reading.h"
#include "input/proximities.h"
#include "search/search_forms.h"
#include "search/single_linkage_tree.h"

namespace grovelink {
namespace {

// A job of rows objects with ten columns each, the given method and a top_count of 20; the input
// kind stays at ClusterJob's default, which these tests treat as raw rows.
ClusterJob raw_job(std::int32_t rows, std::int32_t method) {
    ClusterJob job;
    job.row_count = rows;
    job.column_count = 10;
    job.method = method;
    job.top_count = 20;
    return job;
}

// A square distance matrix of the given order: row_count and column_count both equal order.
ClusterJob matrix_job(std::int32_t order, std::int32_t method) {
    ClusterJob job = raw_job(order, method);
    job.input_kind = InputKind::distance_matrix;
    job.column_count = order;
    return job;
}

// Bytes of the triangle at eight bytes per entry of triangle_size(n), widened to 64 bits before
// the multiply.
std::uint64_t triangle_bytes(std::int64_t n) { return static_cast<std::uint64_t>(triangle_size(n)) * 8; }

// The forms over the triangle, the averaging methods' too.
TEST(PlanRun, TakesTheFastestFormThatFitsAndTheLiteralLoopBeforeRefusing) {
    constexpr std::int32_t n = 5000;
    // Fast search on one thread over the triangle; each case lists the forms in the order the plan
    // keeps them, with the literal loop last where it is listed.
    const CallOptions fast{SearchMode::fast, 1, DataForm::triangle};
    struct Case {
        const char* what;
        ClusterJob job;
        std::uint64_t extra;  // bytes beyond the triangle and the run's tables
        PlanStatus status;
        std::vector<SearchForm> forms;
    };
    // Memory one search form needs for a job on top of the triangle; it dereferences
    // linkage_for_method, so it serves only methods that have a linkage.
    const auto bytes_for = [](SearchForm form, const ClusterJob& job) {
        return search_form_row(form).bytes_for(job, *linkage_for_method(job.method));
    };
    const std::uint64_t table_of_sums = bytes_for(SearchForm::averaging_double_sums, raw_job(n, 3));
    const std::uint64_t table_of_floats = bytes_for(SearchForm::averaging_float_sums, raw_job(n, 3));
    using enum SearchForm;
    const Case cases[] = {
        {"single linkage on rows needs no triangle", raw_job(n, 0), 0, PlanStatus::ok, {single_linkage_rows}},
        {"complete linkage works in the triangle", raw_job(n, 1), bytes_for(complete_linkage_table, raw_job(n, 1)),
         PlanStatus::ok, {complete_linkage_table, literal}},
        {"complete linkage on a matrix keeps it", matrix_job(n, 1), bytes_for(complete_linkage_table, matrix_job(n, 1)),
         PlanStatus::ok, {complete_linkage_table, literal}},
        {"averaging takes floats even with room for doubles", raw_job(n, 3), table_of_sums, PlanStatus::ok,
         {averaging_float_sums, averaging_double_sums, literal}},
        {"averaging with room for the floats", raw_job(n, 4), table_of_floats, PlanStatus::ok,
         {averaging_float_sums, literal}},
        {"averaging a byte short of the floats", raw_job(n, 2), table_of_floats - 1, PlanStatus::ok, {literal}},
    };
    for (const Case& c : cases) {
        const ClusterJob& job = c.job;
        // Every case budgets the triangle and the run's tables and adds only its extra bytes, so
        // the forms listed follow from which form's tables fit in that extra.
        const std::uint64_t budget = triangle_bytes(n) + run_table_bytes(job) + c.extra;
        const RunPlan plan = plan_run(job, fast, budget);
        EXPECT_EQ(plan.status, c.status) << c.what;
        EXPECT_EQ(plan.forms, c.forms) << c.what;
    }
    // A matrix is loaded through blocks of text beside the triangle: their
    // memory binds before the single-linkage tree's does.
    const ClusterJob matrix_single = matrix_job(n, 0);
    // Loading a matrix needs the triangle plus block_reading_bytes for the threads. The assert
    // below checks that this is more than a single-linkage run on the triangle needs, so the
    // loading budget decides between ok and too_large.
    const std::uint64_t loading = triangle_bytes(n) + block_reading_bytes(fast.threads);
    ASSERT_GT(loading, triangle_bytes(n) + run_table_bytes(matrix_single) + SingleLinkageTree::bytes_for(n));
    EXPECT_EQ(plan_run(matrix_single, fast, loading).forms, (std::vector{single_linkage_triangle, literal}));
    EXPECT_EQ(plan_run(matrix_single, fast, loading - 1).status, PlanStatus::too_large);
    const ClusterJob matrix_complete = matrix_job(n, 1);
    // Complete linkage's table outgrows the loading memory, so here the table decides: one byte
    // short leaves only the literal loop, which still fits because loading does.
    const std::uint64_t complete_run =
        triangle_bytes(n) + run_table_bytes(matrix_complete) + bytes_for(complete_linkage_table, matrix_complete);
    ASSERT_GT(complete_run, loading);
    EXPECT_EQ(plan_run(matrix_complete, fast, complete_run).forms, (std::vector{complete_linkage_table, literal}));
    EXPECT_EQ(plan_run(matrix_complete, fast, complete_run - 1).forms, std::vector{literal});

    // Floats fall back to doubles, where the distances need them, only with
    // room for the doubles.
    for (const std::int32_t method : {2, 3, 4}) {
        const ClusterJob job = raw_job(n, method);
        const std::uint64_t base = triangle_bytes(n) + run_table_bytes(job);
        EXPECT_EQ(plan_run(job, fast, base + table_of_sums).forms,
                  (std::vector{averaging_float_sums, averaging_double_sums, literal}))
            << method;
        EXPECT_EQ(plan_run(job, fast, base + table_of_sums - 1).forms, (std::vector{averaging_float_sums, literal}))
            << method;
    }
    // Even with 2^40 bytes, complete linkage on raw rows keeps the triangle form, because these
    // options ask for the triangle.
    EXPECT_EQ(plan_run(raw_job(n, 1), fast, std::uint64_t{1} << 40).forms,
              (std::vector{complete_linkage_table, literal}));
    const ClusterJob job = raw_job(n, 3);
    // One byte short of the triangle and the run's tables refuses the job instead of falling back.
    EXPECT_EQ(plan_run(job, fast, triangle_bytes(n) + run_table_bytes(job) - 1).status, PlanStatus::too_large);
    // Loading holds the rows and the triangle together.
    EXPECT_EQ(plan_run(job, fast, triangle_bytes(n) + n * 10 * 8 - 1).status, PlanStatus::too_large);
    // Single linkage on rows fits where no triangle would.
    const ClusterJob single = raw_job(n, 0);
    // 5000 rows of ten 8-byte values: 400,000 bytes.
    const std::uint64_t rows = n * 10 * 8;
    // Rows, run tables and the single-linkage tree on rows; one byte less is too_large, since no
    // fallback form is listed here.
    const std::uint64_t on_rows = rows + run_table_bytes(single) + SingleLinkageTree::bytes_for_rows(n, 10);
    EXPECT_EQ(plan_run(single, fast, on_rows).forms, std::vector{single_linkage_rows});
    EXPECT_EQ(plan_run(single, fast, on_rows - 1).status, PlanStatus::too_large);
}

// The modes that test and time a fallback form leave out only the form it
// falls back from.
TEST(PlanRun, AskedForAFallbackFormLeavesOutOnlyTheFormBeforeIt) {
    using enum SearchForm;
    constexpr SearchMode double_sums = SearchMode::double_sums;
    constexpr SearchMode short_keys = SearchMode::short_keys;
    struct Case {
        SearchMode mode;
        std::int32_t method;
        DataForm data;
        std::vector<SearchForm> forms;
    };
    // double_sums leaves out the float-sum form and short_keys leaves out the full-key form. Every
    // other list stays as the plan would pick it, so short_keys with method 3, and double_sums
    // with method 0 or with method 1 on rows, change nothing.
    const Case cases[] = {
        {double_sums, 3, DataForm::as_planned, {averaging_rows_double_sums}},
        {double_sums, 3, DataForm::triangle, {averaging_double_sums, literal}},
        {double_sums, 1, DataForm::as_planned, {complete_linkage_keys, complete_linkage_short_keys}},
        {double_sums, 1, DataForm::triangle, {complete_linkage_table, literal}},
        {double_sums, 0, DataForm::as_planned, {single_linkage_rows}},
        {short_keys, 1, DataForm::as_planned, {complete_linkage_short_keys}},
        {short_keys, 1, DataForm::triangle, {complete_linkage_table, literal}},
        {short_keys, 3, DataForm::as_planned, {averaging_rows_float_sums, averaging_rows_double_sums}},
    };
    const std::uint64_t plenty = std::uint64_t{1} << 40;
    for (const Case& c : cases) {
        // 2^40 bytes takes memory out of the choice, so only the mode, method and data form decide
        // the forms.
        EXPECT_EQ(plan_run(raw_job(5000, c.method), CallOptions{c.mode, 1, c.data}, plenty).forms, c.forms)
            << "mode " << static_cast<int>(c.mode) << ", method " << c.method << ", data "
            << static_cast<int>(c.data);
    }
}

// Up to some thousand objects the searches over the triangle are the faster
// for complete linkage and the averaging methods on raw rows; the rows serve
// such a job where no triangle fits, or where asked for.
TEST(PlanRun, SmallJobsOnRawRowsRunOverTheTriangle) {
    // The data form keeps its default, so the plan chooses between rows and triangle by itself.
    const CallOptions fast{SearchMode::fast, 1};
    const std::uint64_t plenty = std::uint64_t{1} << 40;
    using enum SearchForm;
    struct Case {
        std::int32_t n;
        std::int32_t method;
        std::vector<SearchForm> forms;
    };
    // The switch falls between 1000 and 1001 objects for averaging and between 2000 and 2001 for
    // complete linkage, with ten columns and the default measure.
    const Case cases[] = {
        {1000, 3, {averaging_float_sums, averaging_double_sums, literal}},
        {1001, 3, {averaging_rows_float_sums, averaging_rows_double_sums}},
        {2000, 1, {complete_linkage_table, literal}},
        {2001, 1, {complete_linkage_keys, complete_linkage_short_keys}},
    };
    for (const Case& c : cases) {
        const ClusterJob job = raw_job(c.n, c.method);
        EXPECT_EQ(plan_run(job, fast, plenty).forms, c.forms) << c.n << ", method " << c.method;
        // The triangle alone leaves no room for the rows beside it while loading.
        EXPECT_TRUE(search_form_row(plan_run(job, fast, triangle_bytes(c.n)).forms.at(0)).on_rows) << c.n;
        // DataForm::rows puts the first form on rows at any size, even with plenty of memory.
        EXPECT_TRUE(search_form_row(plan_run(job, CallOptions{SearchMode::fast, 1, DataForm::rows}, plenty).forms.at(0))
                        .on_rows)
            << c.n;
    }
}

// The averaging methods on raw rows hold the rows and their sums, no
// triangle; the literal loop takes over on a triangle measured then only
// where it fits beside the rows.
TEST(PlanRun, AveragingOnRawRowsHoldsNoTriangle) {
    constexpr std::int32_t n = 5000;
    const CallOptions fast{SearchMode::fast, 1};
    using enum SearchForm;
    for (const std::int32_t method : {2, 3, 4}) {
        const ClusterJob job = raw_job(n, method);
        const Linkage linkage = *linkage_for_method(method);
        // 5000 × 10 × 8 = 400,000 bytes of rows; base adds the run's tables, and floats and
        // doubles each add one rows form's sums.
        const std::uint64_t rows = n * 10 * 8;
        const std::uint64_t base = rows + run_table_bytes(job);
        const std::uint64_t floats = base + search_form_row(averaging_rows_float_sums).bytes_for(job, linkage);
        const std::uint64_t doubles = base + search_form_row(averaging_rows_double_sums).bytes_for(job, linkage);
        const std::uint64_t with_triangle = base + triangle_bytes(n);
        // Both asserts keep the rows forms well below the triangle's budget, so the limits below
        // are met in the order floats, doubles, triangle.
        ASSERT_LT(doubles, with_triangle);
        ASSERT_LT(4 * doubles, 3 * with_triangle) << "the rows' form takes at most three quarters of the triangle's";
        EXPECT_EQ(plan_run(job, fast, with_triangle).forms, (std::vector{averaging_rows_float_sums, averaging_rows_double_sums}));
        // triangle_after_rows tells whether a triangle for the literal loop fits beside the rows;
        // it flips from true to false one byte below with_triangle.
        EXPECT_TRUE(plan_run(job, fast, with_triangle).triangle_after_rows);
        EXPECT_FALSE(plan_run(job, fast, with_triangle - 1).triangle_after_rows);
        // Below the doubles' budget the double fallback is dropped; the float form alone fits down
        // to its exact budget, and one byte below that the job is refused.
        EXPECT_EQ(plan_run(job, fast, doubles - 1).forms, std::vector{averaging_rows_float_sums});
        EXPECT_EQ(plan_run(job, fast, floats).forms, std::vector{averaging_rows_float_sums});
        EXPECT_EQ(plan_run(job, fast, floats - 1).status, PlanStatus::too_large);
    }
    // Long rows, or a matching measure, cost more to measure than the
    // triangle costs to read: the rows serve them only where no triangle fits.
    for (const bool long_rows : {true, false}) {
        ClusterJob job = raw_job(n, 3);
        // 25 columns make 5000 × 25 × 8 = 1,000,000 bytes of rows; the other pass keeps ten
        // columns and switches the measure instead.
        if (long_rows) job.column_count = 25;
        else job.measure = Measure::simple_matching;
        const std::uint64_t rows = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(job.column_count) * 8;
        const std::uint64_t with_triangle = rows + triangle_bytes(n) + run_table_bytes(job);
        const std::uint64_t sums = search_form_row(averaging_float_sums).bytes_for(job, Linkage::average_between);
        // With room for rows, triangle, tables and float sums, the triangle form leads; one byte
        // short of the triangle the rows forms take over, and DataForm::rows asks for them
        // outright.
        EXPECT_EQ(plan_run(job, fast, with_triangle + sums).forms[0], averaging_float_sums) << long_rows;
        EXPECT_EQ(plan_run(job, fast, with_triangle - 1).forms,
                  (std::vector{averaging_rows_float_sums, averaging_rows_double_sums}))
            << long_rows;
        EXPECT_EQ(plan_run(job, CallOptions{SearchMode::fast, 1, DataForm::rows}, std::uint64_t{1} << 40).forms,
                  (std::vector{averaging_rows_float_sums, averaging_rows_double_sums}))
            << long_rows;
    }
    // A matrix is the triangle already.
    EXPECT_EQ(plan_run(matrix_job(n, 3), fast, std::uint64_t{1} << 40).forms,
              (std::vector{averaging_float_sums, averaging_double_sums, literal}));
}

// Complete linkage on raw rows keeps a key for every pair, half the
// triangle's memory, or a quarter where that does not fit, for every
// measure; over the triangle where asked for, and on a matrix, which is the
// triangle already.
TEST(PlanRun, CompleteLinkageOnRawRowsKeepsKeys) {
    constexpr std::int32_t n = 5000;
    const CallOptions fast{SearchMode::fast, 1};
    const std::uint64_t plenty = std::uint64_t{1} << 40;
    using enum SearchForm;
    for (const Measure measure : {Measure::euclidean, Measure::squared_euclidean, Measure::russell_rao}) {
        ClusterJob job = raw_job(n, 1);
        job.measure = measure;
        // Rows of ten columns, 400,000 bytes, plus the run's tables; keys and short_keys each add
        // one key form's memory.
        const std::uint64_t base = n * 10 * 8 + run_table_bytes(job);
        const std::uint64_t keys = base + search_form_row(complete_linkage_keys).bytes_for(job, Linkage::complete);
        const std::uint64_t short_keys =
            base + search_form_row(complete_linkage_short_keys).bytes_for(job, Linkage::complete);
        const std::uint64_t with_triangle = base + triangle_bytes(n);
        ASSERT_LT(4 * keys, 3 * with_triangle) << "the keys take at most three quarters of the triangle's memory";
        ASSERT_LT(short_keys, keys);
        // At the keys' budget both key forms are planned; one byte less drops the full keys, and
        // one byte below the short keys refuses the job.
        EXPECT_EQ(plan_run(job, fast, keys).forms, (std::vector{complete_linkage_keys, complete_linkage_short_keys}));
        EXPECT_EQ(plan_run(job, fast, keys - 1).forms, std::vector{complete_linkage_short_keys});
        EXPECT_EQ(plan_run(job, fast, short_keys - 1).status, PlanStatus::too_large);
        EXPECT_EQ(plan_run(job, CallOptions{SearchMode::fast, 1, DataForm::triangle}, plenty).forms,
                  (std::vector{complete_linkage_table, literal}));
    }
    EXPECT_EQ(plan_run(matrix_job(n, 1), fast, plenty).forms, (std::vector{complete_linkage_table, literal}));
}

TEST(PlanRun, AskedForTheLiteralLoopTakesIt) {
    const ClusterJob job = raw_job(100, 0);
    // The literal mode takes only the literal loop, and the options' thread count, 3, passes
    // through to the plan.
    const RunPlan plan = plan_run(job, CallOptions{SearchMode::literal, 3}, std::uint64_t{1} << 40);
    EXPECT_EQ(plan.status, PlanStatus::ok);
    EXPECT_EQ(plan.forms, std::vector{SearchForm::literal});
    EXPECT_EQ(plan.threads, 3);
}

TEST(PlanRun, MethodsWithoutARunNeedMemoryOnlyToLoad) {
    // Methods 5, 6 and -1 have no linkage, so no run is planned; the triangle plus 3000 × 10 × 8 =
    // 240,000 bytes of rows is enough to load.
    for (const std::int32_t method : {5, 6, -1}) {
        const ClusterJob job = raw_job(3000, method);
        const RunPlan plan = plan_run(job, CallOptions{}, triangle_bytes(3000) + 3000 * 10 * 8);
        EXPECT_EQ(plan.status, PlanStatus::ok) << method;
        EXPECT_FALSE(plan.linkage) << method;
    }
}

TEST(PlanRun, CountsTheDataCannotServeAreRefusedWhateverTheMemory) {
    struct Case {
        const char* what;
        std::int32_t input_kind, rows, columns;
        PlanStatus status;
    };
    // Negative counts, or a matrix that is not square, give bad_counts; 65536 objects pass and
    // 65537 are too_large, even with 2^62 bytes.
    const Case cases[] = {
        {"negative rows", 0, -1, 2, PlanStatus::bad_counts},
        {"negative columns", 2, 3, -3, PlanStatus::bad_counts},
        {"matrix not square", 1, 4, 5, PlanStatus::bad_counts},
        {"one object more than the index reaches", 0, 65537, 1, PlanStatus::too_large},
        {"a matrix of that order", 2, 65537, 65537, PlanStatus::too_large},
        {"as many objects as the index reaches", 0, 65536, 1, PlanStatus::ok},
    };
    for (const Case& c : cases) {
        ClusterJob job;
        // The raw codes 0, 1 and 2 go through input_kind_of_code; the case names treat 1 and 2 as
        // matrices.
        job.input_kind = input_kind_of_code(c.input_kind);
        job.row_count = c.rows;
        job.column_count = c.columns;
        job.method = 3;
        EXPECT_EQ(plan_run(job, CallOptions{}, std::uint64_t{1} << 62).status, c.status) << c.what;
    }
}

TEST(PlanRun, SingleLinkageOnRowsIsNotBoundByTheTriangle) {
    const std::uint64_t plenty = std::uint64_t{1} << 40;
    ClusterJob job = raw_job(100000, 0);
    // 100,000 objects exceed the 65,537 that were refused above, yet single linkage on rows still
    // runs; the literal loop, a method without a run and a matrix of that order are each
    // too_large.
    EXPECT_EQ(plan_run(job, CallOptions{}, plenty).forms, std::vector{SearchForm::single_linkage_rows});
    EXPECT_EQ(plan_run(job, CallOptions{SearchMode::literal, 1}, plenty).status, PlanStatus::too_large);
    job.method = 5;  // no run, but the triangle is still built
    EXPECT_EQ(plan_run(job, CallOptions{}, plenty).status, PlanStatus::too_large);
    EXPECT_EQ(plan_run(matrix_job(100000, 0), CallOptions{}, plenty).status, PlanStatus::too_large);
}

}  // namespace
}  // namespace grovelink

// Jobs whose result files turn on a choice that a linkage criterion or the
// closest-pair search makes: which of two equal zeros of opposite sign a
// running minimum or maximum keeps, the first pair among equal values, the
// order of a sum. Each job runs as main1 runs it once under every form of
// the search, the literal merge loop included, and every result file must
// be the expected one, byte for byte. (The differential test holds the fast
// forms to the literal loop; where both call the same criterion, as the
// fast forms do for zero values and for the averaging methods' within
// parts, only jobs with known results tell a wrong criterion.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "input/cluster_job.h"
#include "run/planning.h"
#include "run_call.h"
#include "temp_folder.h"

namespace grovelink {
namespace {

using testsupport::TempFolder;

struct Job {
    const char* what;
    std::int32_t input_kind;
    std::int32_t row_count;
    std::int32_t column_count;
    std::int32_t measure;
    std::int32_t method;
    std::string data;
    // The whole schedule file; with cluster_count and top_count 0 the other
    // three result files stay empty.
    std::string schedule;
};

// The forms a run can take, each asked for by the call's options; the
// literal loop first.
const CallOptions every_form[] = {
    {SearchMode::literal, 1}, {SearchMode::fast, 1}, {SearchMode::fast, 3}, {SearchMode::double_sums, 3},
    {SearchMode::short_keys, 3, DataForm::rows}, {SearchMode::fast, 3, DataForm::rows},
};

const char* form_name(SearchMode mode) {
    switch (mode) {
        case SearchMode::literal: return "literal loop";
        case SearchMode::fast: return "fast";
        case SearchMode::double_sums: return "double sums";
        case SearchMode::short_keys: return "short keys";
    }
    return "?";
}

void expect_every_form_writes_the_schedule(const std::vector<Job>& jobs) {
    TempFolder folder;
    for (const Job& job : jobs) {
        std::string meta;
        for (const char* name : {"data.txt", "memb.txt", "sched.txt", "dend.txt", "top.txt"}) {
            meta += (folder / name).string() + "\n";
        }
        for (const std::int32_t value : {job.input_kind, job.row_count, job.column_count, job.measure, job.method, 0, 0}) {
            meta += std::to_string(value) + "\n";
        }
        folder.write("job.meta", meta);
        folder.write("data.txt", job.data);
        for (const CallOptions& options : every_form) {
            const std::string context =
                std::string(job.what) + ", " + form_name(options.search) + " on " + std::to_string(options.threads) +
                (options.data_form == DataForm::rows ? " over the rows" : "");
            ASSERT_EQ(run_call((folder / "job.meta").string().c_str(), options), 0) << context;
            EXPECT_EQ(folder.read_text("sched.txt"), job.schedule) << context;
            for (const char* name : {"memb.txt", "dend.txt", "top.txt"}) {
                EXPECT_EQ(folder.read(name), "") << name << ", " << context;
            }
        }
    }
}

// Single linkage keeps the first of equal distances: a later one replaces
// the running minimum only when strictly smaller, so between -0 and +0 the
// one met first in the scan (members of the first cluster outer, of the
// second inner, each in list order) gives the merge distance its sign.
// Objects 1 and 2 merge at -5, 3 and 4 at -4; the last merge scans
// d(1,3), d(1,4), d(2,3), d(2,4).
TEST(CriterionChoices, SingleLinkageKeepsTheFirstOfTwoZeros) {
    expect_every_form_writes_the_schedule({
        {"-0 met first", 2, 4, 4, 0, 0, "0 0 0 0\n-5 0 0 0\n1 0 0 0\n-0 2 -4 0\n",
         "1  1  2  -5.000000\n2  3  4  -4.000000\n3  1  3  -0.000000\n"},
        {"+0 met first", 2, 4, 4, 0, 0, "0 0 0 0\n-5 0 0 0\n1 -0 0 0\n0 2 -4 0\n",
         "1  1  2  -5.000000\n2  3  4  -4.000000\n3  1  3  0.000000\n"},
    });
}

// Complete linkage likewise keeps the first of equal distances, from a
// running maximum that starts at the lowest finite double (the distances
// here are negative, so a start at 0 would show).
TEST(CriterionChoices, CompleteLinkageKeepsTheFirstOfTwoZeros) {
    expect_every_form_writes_the_schedule({
        {"-0 met first", 2, 4, 4, 0, 1, "0 0 0 0\n-5 0 0 0\n-1 0 0 0\n-0 -2 -4 0\n",
         "1  1  2  -5.000000\n2  3  4  -4.000000\n3  1  3  -0.000000\n"},
        {"+0 met first", 2, 4, 4, 0, 1, "0 0 0 0\n-5 0 0 0\n-1 -0 0 0\n0 -2 -4 0\n",
         "1  1  2  -5.000000\n2  3  4  -4.000000\n3  1  3  0.000000\n"},
    });
}

// Objects at 0, 1, 5 and 6: under every method the pairs (1, 2) and (3, 4)
// tie at the first step, and the first in search order merges first.
TEST(CriterionChoices, EveryMethodMergesTheFirstOfEqualPairs) {
    const std::string points = "0 1 5 6";
    expect_every_form_writes_the_schedule({
        {"single", 0, 4, 1, 0, 0, points, "1  1  2  1.000000\n2  3  4  1.000000\n3  1  3  4.000000\n"},
        {"complete", 0, 4, 1, 0, 1, points, "1  1  2  1.000000\n2  3  4  1.000000\n3  1  3  6.000000\n"},
        {"average within", 0, 4, 1, 0, 2, points, "1  1  2  1.000000\n2  3  4  1.000000\n3  1  3  3.666667\n"},
        {"average between", 0, 4, 1, 0, 3, points, "1  1  2  1.000000\n2  3  4  1.000000\n3  1  3  5.000000\n"},
        {"merged dispersion", 0, 4, 1, 0, 4, points, "1  1  2  0.500000\n2  3  4  0.500000\n3  1  3  5.500000\n"},
    });
}

// The order of the averaging methods' sums decides a merge: at step 5 two
// pairs add the same doubles in different orders, and the last bit of the
// sum sends (3 4 5) to (6 7). The jobs of
// tests/cases/grovelink/summation_order_{within,between,dispersion}.case,
// which say why.
TEST(CriterionChoices, TheOrderOfTheAveragingSumsDecidesAMerge) {
    const std::string wide = "-1.1\n-0.9\n-0.007\n0\n0.007\n0.9\n1.1\n";
    const std::string narrow = "-0.77\n-0.7\n-0.003\n0\n0.003\n0.7\n0.77\n";
    expect_every_form_writes_the_schedule({
        {"average within", 0, 7, 1, 0, 2, narrow,
         "1  3  4  0.003000\n2  3  5  0.004000\n3  1  2  0.070000\n4  6  7  0.070000\n5  3  6  0.449200\n"
         "6  1  3  0.707238\n"},
        {"average between", 0, 7, 1, 0, 3, wide,
         "1  3  4  0.007000\n2  3  5  0.010500\n3  1  2  0.200000\n4  6  7  0.200000\n5  3  6  1.000000\n"
         "6  1  3  1.400000\n"},
        {"merged dispersion", 0, 7, 1, 0, 4, narrow,
         "1  3  4  0.001500\n2  3  5  0.004000\n3  1  2  0.035000\n4  6  7  0.035000\n5  3  6  0.898400\n"
         "6  1  3  2.121714\n"},
    });
}

// Each division of the averaging methods rounds once, by the divisor
// stated: average within groups divides twice its sum by the pair count
// N(N - 1), formed as an integer, and forms each part's within-sum as its
// dispersion (the sum divided by the member count) times that count;
// merged-cluster dispersion divides its sum by N. Dividing by N and then by
// N - 1, or multiplying by the reciprocal of a count, rounds differently,
// and in these distance matrices (found by a search over random ones) that
// turns a merge.
TEST(CriterionChoices, TheAveragingMethodsDivideOnceByTheStatedCount) {
    const std::string eleven_objects =
        "0 0 0 0 0 0 0 0 0 0 0\n"
        "0.2 0 0 0 0 0 0 0 0 0 0\n"
        "0.7 0.1 0 0 0 0 0 0 0 0 0\n"
        "0.3 0.2 0.7 0 0 0 0 0 0 0 0\n"
        "0.3 0.1 0.2 0.2 0 0 0 0 0 0 0\n"
        "0.3 0.7 0.3 0.1 0.1 0 0 0 0 0 0\n"
        "0.7 0.3 0.1 0.3 0.2 0.1 0 0 0 0 0\n"
        "0.1 0.1 0.1 0.7 0.3 0.1 0.1 0 0 0 0\n"
        "0.3 0.2 0.3 0.7 0.3 0.1 0.7 0.1 0 0 0\n"
        "0.1 0.7 0.1 0.7 0.1 0.3 0.7 0.7 0.1 0 0\n"
        "0.2 0.3 0.7 0.2 0.7 0.7 0.7 0.7 0.7 0.2 0\n";
    const std::string eight_objects_within =
        "0 0 0 0 0 0 0 0\n"
        "0.2 0 0 0 0 0 0 0\n"
        "0.3 0.7 0 0 0 0 0 0\n"
        "0.3 0.7 0.3 0 0 0 0 0\n"
        "0.2 0.2 0.2 0.3 0 0 0 0\n"
        "0.2 0.2 0.3 0.3 0.1 0 0 0\n"
        "0.7 0.7 0.7 0.3 0.2 0.3 0 0\n"
        "0.1 0.1 0.7 0.7 0.1 0.1 0.7 0\n";
    const std::string eight_objects_dispersion =
        "0 0 0 0 0 0 0 0\n"
        "0.7 0 0 0 0 0 0 0\n"
        "0.1 0.3 0 0 0 0 0 0\n"
        "0.2 0.7 0.3 0 0 0 0 0\n"
        "0.3 0.2 0.2 0.3 0 0 0 0\n"
        "0.2 0.2 0.3 0.1 0.3 0 0 0\n"
        "0.1 0.7 0.1 0.3 0.2 0.7 0 0\n"
        "0.3 0.1 0.3 0.2 0.3 0.3 0.2 0\n";
    expect_every_form_writes_the_schedule({
        {"average within, the pair count", 2, 11, 11, 0, 2, eleven_objects,
         "1  1  8  0.100000\n2  2  3  0.100000\n3  4  6  0.100000\n4  5  10  0.100000\n5  1  9  0.166667\n"
         "6  2  7  0.166667\n7  1  5  0.240000\n8  1  2  0.285714\n9  1  4  0.308889\n10  1  11  0.345455\n"},
        {"average within, the parts' dispersions", 2, 8, 8, 0, 2, eight_objects_within,
         "1  1  8  0.100000\n2  5  6  0.100000\n3  1  2  0.133333\n4  1  5  0.150000\n5  1  3  0.246667\n"
         "6  4  7  0.300000\n7  1  4  0.353571\n"},
        {"merged dispersion", 2, 8, 8, 0, 4, eight_objects_dispersion,
         "1  1  3  0.050000\n2  2  8  0.050000\n3  4  6  0.050000\n4  5  7  0.100000\n5  1  5  0.250000\n"
         "6  2  4  0.400000\n7  1  2  1.025000\n"},
    });
}

// Every squared difference overflows to +infinity. Single linkage finds no
// distance below its starting value, the largest finite double, and returns
// that; complete linkage returns +infinity. No value lies below the largest
// double, so each step merges the first pair at the lowest of them.
TEST(CriterionChoices, NoValueBelowTheLargestDouble) {
    const std::string largest =
        "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955863276687817154045895"
        "35143824642343213268894641827684675467035375169860499105765512820762454900903893289440758685084551339423045832"
        "36903222948165808559332123348274797826204144723168738177180919299881250404026184124858368.000000";
    const std::string rows = "-1e300 1e300 3e300";
    expect_every_form_writes_the_schedule({
        {"single", 0, 3, 1, 1, 0, rows, "1  1  2  " + largest + "\n2  1  3  " + largest + "\n"},
        {"complete", 0, 3, 1, 1, 1, rows, "1  1  2  inf\n2  1  3  inf\n"},
    });
}

}  // namespace
}  // namespace grovelink

/*
 * Checks that a clustering job run in memory by run_in_memory gives what grovelink::run_call gives
 * for the same numbers read through a metafile and a data file. The first test runs the text path
 * in one temporary folder and the in-memory path, with its own result paths, in a second folder,
 * then compares the four result files byte for byte. It also rebuilds each file's text from the
 * returned arrays with files_of and compares that too. The second test checks that values whose
 * layout or shape does not match the job return -2.
 */
#include "run_in_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data_text.h"
#include "memory_results.h"
#include "number_text.h"
#include "run_call.h"
#include "temp_folder.h"

namespace companion {
namespace {

// Kept in the order the metafile lists the result files, so index i names the same file in paths,
// path_texts and files_of's output.
const char* const result_names[] = {"membership.txt", "schedule.txt", "dendrogram.txt", "top_clusters.txt"};

// The arrays of a run of n objects and t top-level clusters, and the
// CompanionResults pointing into them.
struct Arrays {
    // Sizes follow the run: n objects give n - 1 merges of two ids and one height each, and t
    // top-level clusters give t - 1 dendrogram groups of eight values. With t = 1 the dendrogram
    // is empty, and with n = t = 40 it holds 312 values.
    Arrays(std::int64_t n, std::int64_t t)
        : merges(static_cast<std::size_t>(2 * (n - 1))), heights(static_cast<std::size_t>(n - 1)),
          schedule_heights(heights.size()), leaf_order(static_cast<std::size_t>(t)),
          membership(static_cast<std::size_t>(n)), top_members(membership.size()),
          top_starts(static_cast<std::size_t>(t + 1)), dendrogram(static_cast<std::size_t>(8 * (t - 1))) {
        // The member initializers for schedule_heights and top_members can read heights and
        // membership because those are declared first. The vectors must not be resized after this
        // point, or the pointers stored in results dangle.
        results = {merges.data(), heights.data(), schedule_heights.data(), leaf_order.data(), membership.data(),
                   top_members.data(), top_starts.data(), dendrogram.data(), 0, 0, 0, 0};
    }

    std::vector<std::int64_t> merges;
    std::vector<double> heights, schedule_heights;
    std::vector<std::int64_t> leaf_order, membership, top_members, top_starts;
    std::vector<double> dendrogram;
    CompanionResults results{};
};

// Formats a value through the same append_fixed6 helper the schedule and dendrogram text are
// compared against.
std::string fixed6(double value) {
    std::string text;
    common::append_fixed6(text, value);
    return text;
}

// The four result files' text as the arrays give them: what main1 writes.
std::vector<std::string> files_of(const Arrays& arrays, std::int64_t n) {
    std::ostringstream membership, schedule, dendrogram, top;
    // Only the entries the run reports as written are printed, not all n.
    for (std::int64_t i = 0; i < arrays.results.membership_written; ++i) membership << arrays.membership[i] << "\n";
    // One schedule line per merge, numbered from 1, with the two merged ids and the height. The
    // leaf order follows, leaf_count lines long.
    for (std::int64_t step = 0; step + 1 < n; ++step) {
        schedule << step + 1 << "  " << arrays.merges[2 * step] << "  " << arrays.merges[2 * step + 1] << "  "
                 << fixed6(arrays.heights[step]) << "\n";
    }
    for (std::int64_t i = 0; i < arrays.results.leaf_count; ++i) schedule << arrays.leaf_order[i] << "\n";
    // Each line is one pair of values, and i % 8 == 6 marks the fourth pair of a group of eight.
    // With 16 values, a blank line follows i = 6 and i = 14.
    for (std::size_t i = 0; i < arrays.dendrogram.size(); i += 2) {
        dendrogram << fixed6(arrays.dendrogram[i]) << " " << fixed6(arrays.dendrogram[i + 1]) << "\n";
        if (i % 8 == 6) dendrogram << "\n";
    }
    // top_starts works as offsets: cluster c owns top_members[top_starts[c]] up to top_starts[c +
    // 1], printed under its 1-based number.
    for (std::int64_t c = 0; c < arrays.results.top_cluster_count; ++c) {
        for (std::int64_t i = arrays.top_starts[c]; i < arrays.top_starts[c + 1]; ++i) {
            top << c + 1 << "  " << arrays.top_members[i] << "\n";
        }
    }
    return {membership.str(), schedule.str(), dendrogram.str(), top.str()};
}

// A job run in memory gives, in its arrays, what main1 writes for the
// same numbers in a data file, and with result paths the files
// themselves, byte for byte: every method on rows with ties and on
// condensed distances with both zeros, counts at their ends, one thread
// and several. The printed values in the arrays are the exact values'
// six decimals read back, and the progress count ends at n - 1.
TEST(RunInMemory, GivesWhatMain1Writes) {
    // The fixed seed makes every run draw the same data.
    std::mt19937_64 draw(11);
    const std::int64_t n = 40, columns = 3;
    std::vector<double> rows(static_cast<std::size_t>(n * columns));
    // Multiples of 0.25 from 0 to 1.5 give only seven distinct values across 120 entries, so the
    // rows are full of ties.
    for (double& value : rows) value = static_cast<double>(draw() % 7) * 0.25;
    std::vector<double> condensed(static_cast<std::size_t>(n * (n - 1) / 2));
    // About one value in five is -0.0, and draw() % 50 == 0 gives +0.0, so both zeros appear.
    for (double& value : condensed) value = draw() % 5 == 0 ? -0.0 : static_cast<double>(draw() % 50) / 3.0;
    struct Count {
        std::int32_t clusters, top;
    };
    for (const bool on_rows : {true, false}) {
        for (int method = 0; method <= 4; ++method) {
            // Covers the ends of each count: one cluster and one top-level cluster, n - 1
            // clusters, and top = n.
            for (const Count count : {Count{2, 40}, Count{1, 1}, Count{39, 2}, Count{3, 7}}) {
                for (const int threads : {1, 3}) {
                    SCOPED_TRACE(std::string(on_rows ? "rows" : "condensed") + " method " + std::to_string(method) +
                                 " clusters " + std::to_string(count.clusters) + " top " + std::to_string(count.top) +
                                 " threads " + std::to_string(threads));
                    grovelink::ClusterJob job;
                    job.input_kind = on_rows ? grovelink::InputKind::raw_rows : grovelink::InputKind::distance_matrix;
                    job.row_count = static_cast<std::int32_t>(n);
                    job.column_count = static_cast<std::int32_t>(on_rows ? columns : n);
                    job.method = method;
                    job.cluster_count = count.clusters;
                    job.top_count = count.top;
                    grovelink::CallOptions options;
                    options.threads = threads;

                    const testsupport::TempFolder by_text;
                    std::string metafile = by_text.text("data.txt") + "\n";
                    for (const char* name : result_names) metafile += by_text.text(name) + "\n";
                    // Values follow the data and result paths in this order: input kind (0 for raw
                    // rows, 2 for a matrix), rows, columns, a zero, method, clusters, then
                    // top-level clusters.
                    for (const std::int64_t value : {std::int64_t{on_rows ? 0 : 2}, n, on_rows ? columns : n,
                                                     std::int64_t{0}, std::int64_t{method},
                                                     std::int64_t{count.clusters}, std::int64_t{count.top}}) {
                        metafile += std::to_string(value) + "\n";
                    }
                    by_text.write("job.meta", metafile);
                    const DataShape shape{on_rows ? DataLayout::rows : DataLayout::condensed_lower, n,
                                          on_rows ? columns : n};
                    ASSERT_EQ(write_data_file(by_text.text("data.txt").c_str(), on_rows ? rows.data() : condensed.data(),
                                              shape, 1),
                              WriteStatus::ok);
                    ASSERT_EQ(grovelink::run_call(by_text.text("job.meta").c_str(), options), 0);

                    const testsupport::TempFolder in_memory;
                    std::vector<std::string> paths;
                    for (const char* name : result_names) paths.push_back(in_memory.text(name));
                    const char* const path_texts[] = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str(),
                                                      paths[3].c_str()};
                    // The arrays are sized by the top count, so the dendrogram, leaf_order and
                    // top_starts buffers shrink or grow with it.
                    Arrays arrays(n, count.top);
                    ASSERT_EQ(run_in_memory(job, on_rows ? rows.data() : condensed.data(), shape.layout, path_texts,
                                            options, arrays.results),
                              0);
                    // The arrays are compared with the text path's files as well as the in-memory
                    // files, so both outputs of one call are checked against the same reference.
                    const std::vector<std::string> from_arrays = files_of(arrays, n);
                    for (std::size_t i = 0; i < 4; ++i) {
                        EXPECT_EQ(in_memory.read_text(result_names[i]), by_text.read_text(result_names[i]))
                            << result_names[i];
                        EXPECT_EQ(from_arrays[i], by_text.read_text(result_names[i])) << result_names[i];
                    }
                    for (std::size_t step = 0; step < arrays.heights.size(); ++step) {
                        // Each schedule height must equal the exact height after its six-decimal
                        // text is read back.
                        EXPECT_EQ(arrays.schedule_heights[step], as_printed(arrays.heights[step]));
                    }
                    // The progress a watcher reads: every merge counted.
                    EXPECT_EQ(arrays.results.merges_done, n - 1);
                }
            }
        }
    }
}

// Values that do not fit the job are refused before anything runs.
TEST(RunInMemory, RefusesValuesThatDoNotFitTheJob) {
    const std::vector<double> values(100, 1.0);
    Arrays arrays(10, 10);
    grovelink::ClusterJob job;
    job.row_count = 10;
    job.column_count = 10;
    job.method = 0;
    job.cluster_count = 2;
    job.top_count = 10;
    job.input_kind = grovelink::InputKind::distance_matrix;
    // A distance-matrix job given raw-row layout.
    EXPECT_EQ(run_in_memory(job, values.data(), DataLayout::rows, nullptr, {}, arrays.results), -2);
    job.input_kind = grovelink::InputKind::raw_rows;
    // A raw-rows job given condensed layout.
    EXPECT_EQ(run_in_memory(job, values.data(), DataLayout::condensed_lower, nullptr, {}, arrays.results), -2);
    // A matrix job with 9 rows but 10 columns is not square.
    job.row_count = 9;
    job.input_kind = grovelink::InputKind::distance_matrix;
    EXPECT_EQ(run_in_memory(job, values.data(), DataLayout::square_lower, nullptr, {}, arrays.results), -2);
}

}  // namespace
}  // namespace companion

#include "run_on_distances.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "data_text.h"
#include "run_call.h"
#include "temp_folder.h"

namespace companion {
namespace {

const char* const result_names[] = {"membership.txt", "schedule.txt", "dendrogram.txt", "top_clusters.txt"};

// The job's metafile in `folder`: data file, the four result files, then
// input kind, rows, columns, measure, method, clusters, top-level clusters.
std::string write_metafile(const testsupport::TempFolder& folder, int kind, std::int64_t rows, std::int64_t columns,
                           int method, std::int64_t n) {
    std::string text = folder.text("data.txt") + "\n";
    for (const char* name : result_names) text += folder.text(name) + "\n";
    for (const std::int64_t value : {std::int64_t{kind}, rows, columns, std::int64_t{0}, std::int64_t{method},
                                     std::min<std::int64_t>(2, n - 1), std::min<std::int64_t>(n, 30)}) {
        text += std::to_string(value) + "\n";
    }
    folder.write("job.meta", text);
    return folder.text("job.meta");
}

// Values with ties, both zeros, a subnormal and wide magnitudes, each
// written as the shortest text that reads back as itself.
std::vector<double> condensed_values(std::int64_t n, unsigned seed) {
    std::mt19937_64 draw(seed);
    const double kinds[] = {0.0, -0.0, 5e-324, 1.0, 2.0, 0.1, 1e300, 3.0};
    std::vector<double> values(static_cast<std::size_t>(n * (n - 1) / 2));
    for (double& value : values) {
        value = draw() % 3 == 0 ? kinds[draw() % 8] : static_cast<double>(draw() % 1000) / 7.0;
    }
    return values;
}

// The n x n matrix holding the condensed values below its diagonal, and
// garbage above it, which neither path may read.
std::vector<double> matrix_of(const std::vector<double>& condensed, std::int64_t n) {
    std::vector<double> matrix(static_cast<std::size_t>(n * n), -77.0);
    const GivenDistances given{DistanceLayout::condensed, condensed.data(), n, false};
    for (std::int64_t b = 0; b < n; ++b) {
        for (std::int64_t a = 0; a < b; ++a) matrix[static_cast<std::size_t>(b * n + a)] = condensed[static_cast<std::size_t>(place_of(given, a, b))];
    }
    return matrix;
}

// A job run by main1 over the data file's text and by the companion over
// the same numbers in memory gives the same status and the same four
// files, byte for byte: every method, distances and similarities, both
// layouts, one thread and several.
TEST(RunOnDistances, WritesWhatTheDataFileWouldGive) {
    for (const std::int64_t n : {2, 3, 9, 70}) {
        for (int kind = 1; kind <= 2; ++kind) {
            for (int method = 0; method <= 4; ++method) {
                for (const int threads : {1, 3}) {
                    const std::vector<double> condensed = condensed_values(n, static_cast<unsigned>(n * 10 + method));
                    const std::vector<double> matrix = matrix_of(condensed, n);
                    grovelink::CallOptions options;
                    options.threads = threads;
                    const testsupport::TempFolder by_text;
                    const std::string text_job = write_metafile(by_text, kind, n, n, method, n);
                    ASSERT_EQ(write_data_file(by_text.text("data.txt").c_str(), condensed.data(),
                                              {DataLayout::condensed_lower, n, n}, 1),
                              WriteStatus::ok);
                    const int text_status = grovelink::run_call(text_job.c_str(), options);
                    ASSERT_EQ(text_status, 0);
                    for (const DistanceLayout layout : {DistanceLayout::condensed, DistanceLayout::matrix_below_diagonal}) {
                        SCOPED_TRACE("n " + std::to_string(n) + " kind " + std::to_string(kind) + " method " +
                                     std::to_string(method) + " threads " + std::to_string(threads) + " layout " +
                                     std::to_string(static_cast<int>(layout)));
                        const testsupport::TempFolder in_memory;
                        const std::string memory_job = write_metafile(in_memory, kind, n, n, method, n);
                        const GivenDistances given{layout, layout == DistanceLayout::condensed ? condensed.data() : matrix.data(), n, false};
                        EXPECT_EQ(run_on_distances(memory_job.c_str(), given, options), text_status);
                        EXPECT_FALSE(in_memory.exists("data.txt"));
                        for (const char* name : result_names) EXPECT_EQ(in_memory.read(name), by_text.read(name)) << name;
                    }
                }
            }
        }
    }
}

// Only a matrix job of the given number of objects takes them: anything
// else is refused before a result file is touched.
TEST(RunOnDistances, RefusesAJobTheDistancesDoNotFit) {
    const std::vector<double> condensed = condensed_values(5, 1);
    const GivenDistances given{DistanceLayout::condensed, condensed.data(), 5, false};
    struct Case {
        const char* what;
        int kind;
        std::int64_t rows, columns;
    };
    const Case cases[] = {{"raw rows", 0, 5, 5}, {"another count", 2, 4, 4}, {"a bigger count", 2, 6, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testsupport::TempFolder folder;
        for (const char* name : result_names) folder.write(name, "kept");
        const std::string job = write_metafile(folder, c.kind, c.rows, c.columns, 3, c.rows);
        EXPECT_EQ(run_on_distances(job.c_str(), given, grovelink::CallOptions{}), -1);
        for (const char* name : result_names) EXPECT_EQ(folder.read(name), "kept") << name;
    }
}

}  // namespace
}  // namespace companion

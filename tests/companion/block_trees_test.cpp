#include "block_trees.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data_text.h"
#include "run_call.h"
#include "run_on_row_tree.h"
#include "temp_folder.h"

namespace companion {
namespace {

using grovelink::RowTreeEdge;

const char* const result_names[] = {"membership.txt", "schedule.txt", "dendrogram.txt", "top_clusters.txt"};

std::string write_rows_job(const testsupport::TempFolder& folder, std::int32_t n, std::int32_t columns, int measure) {
    std::string text = folder.text("data.txt") + "\n";
    for (const char* name : result_names) text += folder.text(name) + "\n";
    for (const int value : {0, n, columns, measure, 0, std::min(3, n - 1), std::min(n, 12)}) {
        text += std::to_string(value) + "\n";
    }
    folder.write("job.meta", text);
    return folder.text("job.meta");
}

// Rows with ties by the hundred: few values, 0 and -0 among them, and a
// value whose squares overflow; or uniform ones.
std::vector<double> rows_of(std::int32_t n, std::int32_t columns, bool tied, unsigned seed) {
    std::mt19937_64 draw(seed);
    const double few[] = {0.0, -0.0, 1.0, 2.0, 1e200};
    std::vector<double> rows(static_cast<std::size_t>(n) * static_cast<std::size_t>(columns));
    for (double& value : rows) {
        value = tied ? few[draw() % (draw() % 50 == 0 ? 5 : 4)] : static_cast<double>(draw() % 100000) / 977.0;
    }
    return rows;
}

// The tree of all rows from the trees of blocks of `block` rows and of
// every pair of blocks, joined, as the package's workers grow it.
std::vector<RowTreeEdge> tree_by_blocks(const std::vector<double>& rows, std::int32_t n, std::int32_t columns,
                                        std::int32_t block, grovelink::Measure measure) {
    std::vector<RowTreeEdge> all;
    const auto block_at = [&](std::int32_t first) {
        return RowBlock{rows.data() + static_cast<std::size_t>(first) * static_cast<std::size_t>(columns),
                        std::min(block, n - first), first};
    };
    for (std::int32_t i = 0; i < n; i += block) {
        for (std::int32_t j = i; j < n; j += block) {
            const RowBlock other = j == i ? RowBlock{nullptr, 0, 0} : block_at(j);
            const std::vector<RowTreeEdge> tree = block_tree(block_at(i), other, columns, measure);
            EXPECT_EQ(tree.size(), static_cast<std::size_t>(block_at(i).count + other.count - 1));
            all.insert(all.end(), tree.begin(), tree.end());
        }
    }
    return spanning_forest(n, all);
}

// Single linkage with the tree grown by blocks writes what main1 writes
// from the data file, byte for byte, and every key of the tree has the
// bits the library's own key of the pair has: every measure, tied and
// uniform rows, blocks from one row to all of them.
TEST(BlockTrees, GiveMain1sFilesAndKeys) {
    for (int measure = 0; measure <= 3; ++measure) {
        for (const bool tied : {true, false}) {
            for (const std::int32_t block : {1, 5, 16, 41}) {
                const std::int32_t n = 41;
                const std::int32_t columns = 3;
                SCOPED_TRACE("measure " + std::to_string(measure) + (tied ? " tied" : " uniform") + " block " +
                             std::to_string(block));
                const std::vector<double> rows = rows_of(n, columns, tied, static_cast<unsigned>(measure * 7 + block));
                const auto m = static_cast<grovelink::Measure>(measure);
                const std::vector<RowTreeEdge> tree = tree_by_blocks(rows, n, columns, block, m);
                ASSERT_EQ(tree.size(), static_cast<std::size_t>(n - 1));
                grovelink::DataRows data;
                data.row_count = n;
                data.column_count = columns;
                data.measure = m;
                data.numbers = std::make_unique<double[]>(rows.size());
                std::memcpy(data.numbers.get(), rows.data(), rows.size() * sizeof(double));
                for (const RowTreeEdge& edge : tree) {
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(edge.key),
                              std::bit_cast<std::uint64_t>(grovelink::row_tree_key(data, edge.a, edge.b)));
                }
                const testsupport::TempFolder by_text;
                const std::string text_job = write_rows_job(by_text, n, columns, measure);
                ASSERT_EQ(write_data_file(by_text.text("data.txt").c_str(), rows.data(), {DataLayout::rows, n, columns}, 1),
                          WriteStatus::ok);
                ASSERT_EQ(grovelink::run_call(text_job.c_str(), grovelink::CallOptions{}), 0);
                const testsupport::TempFolder given;
                const std::string given_job = write_rows_job(given, n, columns, measure);
                ASSERT_EQ(run_on_row_tree(given_job.c_str(), {rows.data(), n, columns}, tree, grovelink::CallOptions{}), 0);
                for (const char* name : result_names) EXPECT_EQ(given.read(name), by_text.read(name)) << name;
            }
        }
    }
}

// A tree that does not span the rows, or a job it does not fit, is refused
// before a result file is touched.
TEST(BlockTrees, ARunRefusesATreeThatDoesNotSpanTheRows) {
    const std::int32_t n = 4;
    const std::vector<double> rows = rows_of(n, 2, false, 3);
    const std::vector<RowTreeEdge> spanning = {{0, 1, 1.0}, {1, 2, 1.0}, {2, 3, 1.0}};
    struct Case {
        const char* what;
        std::vector<RowTreeEdge> tree;
        std::int32_t rows_in_job;
    };
    const Case cases[] = {{"a cycle", {{0, 1, 1.0}, {1, 0, 1.0}, {2, 3, 1.0}}, n},
                          {"too few edges", {{0, 1, 1.0}, {1, 2, 1.0}}, n},
                          {"an object out of range", {{0, 1, 1.0}, {1, 2, 1.0}, {2, 4, 1.0}}, n},
                          {"another row count", spanning, n + 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testsupport::TempFolder folder;
        for (const char* name : result_names) folder.write(name, "kept");
        const std::string job = write_rows_job(folder, c.rows_in_job, 2, 0);
        EXPECT_EQ(run_on_row_tree(job.c_str(), {rows.data(), n, 2}, c.tree, grovelink::CallOptions{}), -1);
        for (const char* name : result_names) EXPECT_EQ(folder.read(name), "kept") << name;
    }
}

}  // namespace
}  // namespace companion

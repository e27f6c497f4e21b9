/*
 * Runs a metafile's single-linkage job on rows held in memory, with a spanning tree of the rows
 * supplied by the caller. run_on_row_tree hands run_call a loader, take_rows, which checks the job
 * and the tree and then fills the proximities. A job or tree that does not fit gives bad_data
 * before the rows are copied.
 */
#include "run_on_row_tree.h"

#include <algorithm>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

#include "input/cluster_job.h"
#include "run_call.h"

namespace companion {
namespace {

using grovelink::LoadStatus;
using grovelink::RowTreeEdge;

// Whether `tree` is n - 1 edges joining n objects into one tree.
bool spans(std::span<const RowTreeEdge> tree, std::int32_t n) {
    // With exactly n - 1 edges and no cycle, the edges join all n objects; one object needs no
    // edges.
    if (tree.size() != static_cast<std::size_t>(n - 1)) return false;
    std::vector<std::int32_t> parent(static_cast<std::size_t>(n));
    std::iota(parent.begin(), parent.end(), 0);
    // Path halving: each step points x at its grandparent, shortening later walks.
    const auto root = [&](std::int32_t x) {
        while (parent[static_cast<std::size_t>(x)] != x) x = parent[static_cast<std::size_t>(x)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
        return x;
    };
    for (const RowTreeEdge& edge : tree) {
        if (edge.a < 0 || edge.a >= n || edge.b < 0 || edge.b >= n) return false;
        const std::int32_t x = root(edge.a);
        const std::int32_t y = root(edge.b);
        // Both ends already joined means this edge closes a cycle. For n = 3 with edges (0,1) and
        // (1,2): roots 0 and 1 differ, so parent[1] = 0; then roots 0 and 2 differ, so parent[2] =
        // 0, and the tree spans.
        if (x == y) return false;
        // Linking the larger root under the smaller keeps each root the smallest object of its
        // set.
        parent[static_cast<std::size_t>(std::max(x, y))] = std::min(x, y);
    }
    return true;
}

LoadStatus take_rows(const grovelink::ClusterJob& job, const grovelink::RunPlan& plan, const GivenRows& given,
                     std::span<const RowTreeEdge> tree, grovelink::Proximities& proximities) {
    if (job.input_kind != grovelink::InputKind::raw_rows || job.method != 0 || !plan.on_rows() ||
        job.row_count != given.row_count || job.column_count != given.column_count || !spans(tree, job.row_count)) {
        return LoadStatus::bad_data;
    }
    const auto count = static_cast<std::size_t>(given.row_count) * static_cast<std::size_t>(given.column_count);
    std::unique_ptr<double[]> numbers(new (std::nothrow) double[count]);
    // A failed allocation is reported as too_large instead of throwing.
    if (!numbers) return LoadStatus::too_large;
    std::copy(given.values, given.values + count, numbers.get());
    grovelink::DataRows& rows = proximities.rows;
    rows.row_count = job.row_count;
    rows.column_count = job.column_count;
    rows.measure = job.measure;
    rows.numbers = std::move(numbers);
    proximities.row_tree.assign(tree.begin(), tree.end());
    return LoadStatus::ok;
}

}  // namespace

int run_on_row_tree(const char* metafile, const GivenRows& rows, std::span<const RowTreeEdge> tree,
                    const grovelink::CallOptions& options) {
    return grovelink::run_call(metafile, options,
                               [&](const grovelink::ClusterJob& job, const grovelink::RunPlan& plan,
                                   grovelink::Proximities& proximities) {
                                   return take_rows(job, plan, rows, tree, proximities);
                               });
}

}  // namespace companion

#include "run/engine.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "search/literal_search.h"
#include "output/result_file_output.h"

namespace grovelink {
namespace {

// The first search of the plan's forms that can be made. A form whose
// tables find no room (the plan counts the memory the system has, not
// whether one block of it is free in the address space) gives way to the
// next, as one that cannot serve the distances does. Should none be made,
// the literal loop runs over the triangle: the one loaded, or one measured
// now from the rows where it fits; none where it does not.
std::unique_ptr<PairSearch> search_for(const RunPlan& plan, Proximities& proximities) {
    const Linkage linkage = *plan.linkage;
    for (const SearchForm form : plan.forms) {
        try {
            if (auto search = search_form_row(form).create(proximities, linkage, plan.object_count, plan.threads,
                                                           plan.merge_values)) {
                return search;
            }
        } catch (const std::bad_alloc&) {
            // Its tables are released; the next form takes less, or another kind.
        }
    }
    if (plan.on_rows()) {
        if (!plan.triangle_after_rows) return nullptr;
        if (triangle_from_rows(proximities.rows, proximities.triangle, plan.threads) != LoadStatus::ok) return nullptr;
    }
    return std::make_unique<LiteralPairSearch>(proximities.triangle, criterion_of(linkage));
}

}  // namespace

RunStatus agglomerate(const ClusterJob& job, Proximities& proximities, const RunPlan& plan) {
    ResultFileOutput files;
    return agglomerate(job, proximities, plan, files);
}

RunStatus agglomerate(const ClusterJob& job, Proximities& proximities, const RunPlan& plan, RunOutput& output) {
    const std::int32_t n = std::max(job.row_count, 0);
    const std::int32_t top = mirrored_top_count(job);
    ClusterTable clusters(n);
    ClusterTable top_clusters(top);
    std::vector<MergeRecord> records(static_cast<std::size_t>(std::max(top - 1, 0)));
    const std::unique_ptr<PairSearch> search = search_for(plan, proximities);
    if (!search) return RunStatus::too_large;

    // All the memory of the run is in hand before the result files are
    // emptied: the tables above, the search with its working lists at
    // their largest, and the output's tables and buffers, which it takes
    // before it touches a file. A job refused for lack of memory leaves
    // every result file as it was; from here on nothing is allocated.
    if (!output.open(job)) return RunStatus::cannot_open_output;

    for (std::int32_t step = 1; step < n; ++step) {
        const std::int32_t m = n - step + 1;
        if (m == job.top_count) output.top_clusters(clusters, m);

        const ClosestPair pair = search->closest_pair(clusters);
        output.merge(step, clusters.list(pair.j).first(), clusters.list(pair.k).first(), pair.best);
        clusters.merge(pair.j, pair.k);
        search->merged(clusters, pair);

        if (m - 1 < job.top_count) {
            records[static_cast<std::size_t>(top - m)] = {static_cast<double>(top_clusters.list(pair.j).first()),
                                                          static_cast<double>(top_clusters.list(pair.k).first()),
                                                          pair.best};
            top_clusters.merge(pair.j, pair.k);
        }
        if (m - 1 == job.cluster_count) output.membership(clusters, n);
    }

    const ClusterList leaf_order = top > 0 ? top_clusters.list(0) : ClusterList{};
    return output.finish(records, leaf_order) ? RunStatus::ok : RunStatus::write_failed;
}

}  // namespace grovelink

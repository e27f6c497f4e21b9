#include "run/engine.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "search/literal_search.h"
#include "text_writer.h"
#include "output/writers.h"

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
            if (auto search = search_form_row(form).create(proximities, linkage, plan.object_count, plan.threads)) {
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

// The four result files of a run, opened all or none and moved into place
// whole: when one cannot be opened, written or moved, every result file not
// yet replaced is left as it was. Whatever opened is closed again, and
// whatever was staged removed, on every path.
struct ResultFiles {
    ResultFiles(const common::WritePointHook& at_write_point, bool synced)
        : files(at_write_point, synced ? common::ResultFiles::Durability::synced
                                       : common::ResultFiles::Durability::left_to_the_system) {}

    bool open(const ClusterJob& job) {
        return files.open({{membership, job.membership_path},
                           {schedule, job.schedule_path},
                           {dendrogram, job.dendrogram_path},
                           {top_clusters, job.top_cluster_path}});
    }

    ResultFile membership;
    ResultFile schedule;
    ResultFile dendrogram;
    ResultFile top_clusters;
    // After the writers, so that it is gone before them.
    common::ResultFiles files;
};

}  // namespace

RunStatus agglomerate(const ClusterJob& job, Proximities& proximities, const RunPlan& plan,
                      const common::WritePointHook& at_write_point, bool results_synced) {
    const std::int32_t n = std::max(job.row_count, 0);
    const std::int32_t top = mirrored_top_count(job);
    ClusterTable clusters(n);
    ClusterTable top_clusters(top);
    std::vector<MergeRecord> records(static_cast<std::size_t>(std::max(top - 1, 0)));
    WriterTables writer_tables(n, top);
    const std::unique_ptr<PairSearch> search = search_for(plan, proximities);
    if (!search) return RunStatus::too_large;

    // All the memory of the run is in hand before the result files are
    // emptied: the tables above, the search with its working lists at
    // their largest, and the writers' buffers and the staged files' names,
    // which the result files take before they touch a file. A job refused
    // for lack of memory leaves every result file as it was; from here on
    // nothing is allocated.
    ResultFiles files(at_write_point, results_synced);
    if (!files.open(job)) return RunStatus::cannot_open_output;

    for (std::int32_t step = 1; step < n; ++step) {
        const std::int32_t m = n - step + 1;
        if (m == job.top_count) write_top_clusters(files.top_clusters, clusters, m);

        const ClosestPair pair = search->closest_pair(clusters);
        write_merge_line(files.schedule, step, clusters.list(pair.j).first(), clusters.list(pair.k).first(), pair.best);
        clusters.merge(pair.j, pair.k);
        search->merged(clusters, pair);

        if (m - 1 < job.top_count) {
            records[static_cast<std::size_t>(top - m)] = {static_cast<double>(top_clusters.list(pair.j).first()),
                                                          static_cast<double>(top_clusters.list(pair.k).first()),
                                                          pair.best};
            top_clusters.merge(pair.j, pair.k);
        }
        if (m - 1 == job.cluster_count) write_membership(files.membership, clusters, n, writer_tables);
    }

    const ClusterList leaf_order = top > 0 ? top_clusters.list(0) : ClusterList{};
    write_dendrogram(files.dendrogram, records, leaf_order, writer_tables);
    write_leaf_order(files.schedule, leaf_order);
    return files.files.commit() ? RunStatus::ok : RunStatus::write_failed;
}

}  // namespace grovelink

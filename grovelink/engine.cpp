#include "engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "fast_search.h"
#include "number_text.h"
#include "single_linkage_tree.h"
#include "text_writer.h"
#include "writers.h"

namespace grovelink {
namespace {

using common::largest_finite;

// Order of preference among values that are not below the largest finite
// double: that double itself, then +infinity, then NaN.
int unordered_rank(double value) {
    if (std::isnan(value)) return 2;
    return value == largest_finite ? 0 : 1;
}

ClosestPair first_pair_of_lowest_rank(const ProximityTriangle& triangle, const ClusterTable& clusters,
                                      LinkageCriterion criterion) {
    ClosestPair chosen{0, 1, criterion(triangle, clusters.list(0), clusters.list(1))};
    int chosen_rank = unordered_rank(chosen.best);
    const std::int32_t m = clusters.cluster_count();
    for (std::int32_t j = 0; j + 1 < m && chosen_rank > 0; ++j) {
        for (std::int32_t k = j + 1; k < m && chosen_rank > 0; ++k) {
            const double v = criterion(triangle, clusters.list(j), clusters.list(k));
            if (unordered_rank(v) < chosen_rank) {
                chosen = {j, k, v};
                chosen_rank = unordered_rank(v);
            }
        }
    }
    return chosen;
}

// The literal loop as a search of its own.
class LiteralPairSearch final : public PairSearch {
public:
    LiteralPairSearch(const ProximityTriangle& triangle, LinkageCriterion criterion)
        : triangle_(triangle), criterion_(criterion) {}
    ClosestPair closest_pair(const ClusterTable& clusters) override {
        return find_closest_pair(triangle_, clusters, criterion_);
    }
    void merged(const ClusterTable&, const ClosestPair&) override {}

private:
    const ProximityTriangle& triangle_;
    LinkageCriterion criterion_;
};

// The search of the plan's form; sums held as doubles where floats cannot
// hold them and the plan has room; the literal loop where the pair table
// cannot serve the distances.
std::unique_ptr<PairSearch> search_for(const RunPlan& plan, Proximities& proximities) {
    const Linkage linkage = *plan.linkage;
    ProximityTriangle& triangle = proximities.triangle;
    if (plan.search == SearchForm::single_linkage_rows) {
        return std::make_unique<SingleLinkageTree>(proximities.rows, plan.threads);
    }
    if (plan.search == SearchForm::single_linkage_tree) {
        return std::make_unique<SingleLinkageTree>(triangle, plan.threads);
    }
    if (plan.search == SearchForm::narrow_pair_table) {
        if (auto search =
                FastPairSearch::create(triangle, linkage, plan.object_count, plan.threads, SumWidth::float_width)) {
            return search;
        }
    }
    if (plan.search == SearchForm::pair_table || plan.wide_sums_fit) {
        if (auto search = FastPairSearch::create(triangle, linkage, plan.object_count, plan.threads)) return search;
    }
    return std::make_unique<LiteralPairSearch>(triangle, criterion_of(linkage));
}

// Top-level clusters that the run mirrors: top_count, but never more than
// there are objects, and none for a negative count.
std::int32_t mirrored_top_count(const ClusterJob& job) {
    return std::clamp(job.top_count, 0, std::max(job.row_count, 0));
}

// The four result files of a run, opened all or none: when one cannot be
// opened, every result file is left as it was. Whatever opened is closed
// again on every path.
struct ResultFiles {
    bool open(const ClusterJob& job) {
        return common::open_all_or_none({{membership, job.membership_path},
                                         {schedule, job.schedule_path},
                                         {dendrogram, job.dendrogram_path},
                                         {top_clusters, job.top_cluster_path}});
    }

    bool close_all() {
        bool closed = membership.close();
        closed = schedule.close() && closed;
        closed = dendrogram.close() && closed;
        return top_clusters.close() && closed;
    }

    ResultFile membership;
    ResultFile schedule;
    ResultFile dendrogram;
    ResultFile top_clusters;
};

}  // namespace

ClosestPair find_closest_pair(const ProximityTriangle& triangle, const ClusterTable& clusters,
                              LinkageCriterion criterion) {
    const std::int32_t m = clusters.cluster_count();
    ClosestPair chosen;
    double best = largest_finite;
    bool found = false;
    for (std::int32_t j = 0; j + 1 < m; ++j) {
        const ClusterList first = clusters.list(j);
        for (std::int32_t k = j + 1; k < m; ++k) {
            const double v = criterion(triangle, first, clusters.list(k));
            if (v < best) {
                best = v;
                chosen = {j, k, v};
                found = true;
            }
        }
    }
    return found ? chosen : first_pair_of_lowest_rank(triangle, clusters, criterion);
}

std::uint64_t run_table_bytes(const ClusterJob& job) {
    const std::int64_t n = std::max(job.row_count, 0);
    const std::int64_t top = mirrored_top_count(job);
    return 2 * ClusterTable::bytes_for(n) + static_cast<std::uint64_t>(top) * (sizeof(MergeRecord) + 2 * sizeof(double)) +
           static_cast<std::uint64_t>(n) * sizeof(std::int32_t);
}

RunStatus agglomerate(const ClusterJob& job, Proximities& proximities, const RunPlan& plan) {
    const std::int32_t n = std::max(job.row_count, 0);
    const std::int32_t top = mirrored_top_count(job);
    ClusterTable clusters(n);
    ClusterTable top_clusters(top);
    std::vector<MergeRecord> records(static_cast<std::size_t>(std::max(top - 1, 0)));
    WriterTables writer_tables(n, top);
    const std::unique_ptr<PairSearch> search = search_for(plan, proximities);

    // All the memory of the run is in hand before the result files are
    // emptied: the tables above, the search with its working lists at
    // their largest, and the writers' buffers, which open_all_or_none takes
    // before it touches a file. A job refused for lack of memory leaves
    // every result file as it was; from here on nothing is allocated.
    ResultFiles files;
    if (!files.open(job)) return RunStatus::cannot_open_output;

    for (std::int32_t step = 1; step < n; ++step) {
        const std::int32_t m = n - step + 1;
        if (m == job.top_count) write_top_clusters(files.top_clusters, clusters, m);

        const ClosestPair pair = search->closest_pair(clusters);
        files.schedule.integer(step).text("  ").integer(clusters.list(pair.j).first()).text("  ");
        files.schedule.integer(clusters.list(pair.k).first()).text("  ").real(pair.best).end_line();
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
    for (std::int32_t position = 0; position < leaf_order.count; ++position) {
        files.schedule.integer(leaf_order.members[position]).end_line();
    }
    return files.close_all() ? RunStatus::ok : RunStatus::write_failed;
}

}  // namespace grovelink

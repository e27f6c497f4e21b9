/*
 * MemoryResults is a RunOutput that fills the caller's CompanionResults arrays as the run
 * proceeds. open resets the counters and builds the writer tables. top_clusters, merge and
 * membership fill their arrays as the run calls them, and finish writes the leaf order and traces
 * the dendrogram. Heights and dendrogram points are stored as the six-decimal text would read
 * back, and object and cluster numbers are stored from 1.
 */
#include "memory_results.h"

#include <atomic>
#include <cmath>
#include <string_view>

#include "number_text.h"

namespace companion {

// Non-finite values are returned as they are. A finite value is formatted with six decimals and
// parsed back, so 0.1234567 becomes 0.123457. If parsing fails, the value itself is kept.
double as_printed(double value) {
    if (!std::isfinite(value)) return value;
    char text[common::fixed6_room];
    const char* const end = common::format_fixed6(text, value);
    return common::parse_decimal(std::string_view(text, static_cast<std::size_t>(end - text))).value_or(value);
}

bool MemoryResults::open(const grovelink::ClusterJob& job) {
    // The tables are rebuilt on every open, and finish needs them for tracing. The counters are
    // zeroed so no earlier run's counts remain.
    tables_ = std::make_unique<grovelink::WriterTables>(0, grovelink::mirrored_top_count(job));
    arrays_.membership_written = 0;
    arrays_.top_cluster_count = 0;
    arrays_.leaf_count = 0;
    arrays_.merges_done = 0;
    return true;
}

void MemoryResults::top_clusters(const grovelink::ClusterTable& clusters, std::int32_t top_count) {
    std::int64_t at = 0;
    // top_starts gets top_count + 1 entries, and cluster p's members lie from top_starts[p] up to
    // top_starts[p + 1]. Sizes 3 and 2 give the starts 0, 3, 5.
    for (std::int32_t p = 0; p < top_count; ++p) {
        arrays_.top_starts[p] = at;
        const grovelink::ClusterList cluster = clusters.list(p);
        for (std::int32_t i = 0; i < cluster.count; ++i) arrays_.top_members[at++] = cluster.members[i] + 1;
    }
    arrays_.top_starts[top_count] = at;
    arrays_.top_cluster_count = top_count;
}

void MemoryResults::merge(std::int32_t step, std::int32_t receiving, std::int32_t absorbed, double value) {
    // Steps count from 1, so step 1 fills merges[0] and merges[1] and heights[0].
    const auto at = static_cast<std::size_t>(step - 1);
    arrays_.merges[2 * at] = receiving + 1;
    arrays_.merges[2 * at + 1] = absorbed + 1;
    arrays_.heights[at] = value;
    arrays_.schedule_heights[at] = as_printed(value);
    // The count is stored through an atomic reference, relaxed, after the step's entries are
    // written.
    std::atomic_ref<std::int32_t>(arrays_.merges_done).store(step, std::memory_order_relaxed);
}

void MemoryResults::membership(const grovelink::ClusterTable& clusters, std::int32_t object_count) {
    for (std::int32_t p = 0; p < clusters.cluster_count(); ++p) {
        const grovelink::ClusterList cluster = clusters.list(p);
        for (std::int32_t i = 0; i < cluster.count; ++i) {
            // Members numbered object_count or above are skipped.
            if (cluster.members[i] < object_count) arrays_.membership[cluster.members[i]] = p + 1;
        }
    }
    arrays_.membership_written = object_count;
}

bool MemoryResults::finish(const std::vector<grovelink::MergeRecord>& records, grovelink::ClusterList leaf_order) {
    for (std::int32_t position = 0; position < leaf_order.count; ++position) {
        arrays_.leaf_order[position] = leaf_order.members[position] + 1;
    }
    arrays_.leaf_count = leaf_order.count;
    // Each traced point advances the pointer by two doubles, so the dendrogram array needs room
    // for every point. The second callback does nothing.
    double* point = arrays_.dendrogram;
    grovelink::trace_dendrogram(
        records, leaf_order, *tables_,
        [&point](double across, double up) {
            *point++ = as_printed(across);
            *point++ = as_printed(up);
        },
        [] {});
    return true;
}

}  // namespace companion

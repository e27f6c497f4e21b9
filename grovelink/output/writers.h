// The result files' lines: formatting of what the clustering run's tables
// hold at the writer's moment. Inside the run objects and clusters count
// from 0; here, and only here, they become the numbers from 1 that the
// files hold.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "linkage/clusters.h"
#include "text_writer.h"

namespace grovelink {

// The four result files are written through the shared text writer.
using ResultFile = common::TextWriter;

// The working tables of the writers, made before any result file is
// emptied, so that writing takes no memory of its own.
struct WriterTables {
    WriterTables(std::int32_t object_count, std::int32_t top_count);

    std::vector<std::int32_t> position_of;  // by object: its cluster's position
    std::vector<double> x;                  // by top-level cluster: the x position
    std::vector<double> height;             // by top-level cluster: the height of its last merge
};

// The schedule file's line for merge step `step` (counted from 1): the
// lowest objects of the receiving and the absorbed cluster, and the merge
// distance.
void write_merge_line(ResultFile& file, std::int32_t step, std::int32_t receiving, std::int32_t absorbed,
                      double distance);

// The schedule file's leaf-order lines: the top-level clusters in the
// left-to-right order of the dendrogram's leaves.
void write_leaf_order(ResultFile& file, ClusterList leaf_order);

// Every member of the first `top_count` clusters, as "cluster  object" lines.
void write_top_clusters(ResultFile& file, const ClusterTable& clusters, std::int32_t top_count);

// For each of the `object_count` objects, the position of the cluster
// holding it; `tables` must have been made for at least `object_count`
// objects.
void write_membership(ResultFile& file, const ClusterTable& clusters, std::int32_t object_count,
                      WriterTables& tables);

// The dendrogram's polylines: per merge record four (x, height) points, up
// a's vertical, across at the merge height, down b's vertical, each handed
// to point(x, height), then end_merge(). `leaf_order` lists the top-level
// clusters 0 to leaf_order.count - 1 in left-to-right order; `tables` must
// have been made for at least leaf_order.count top-level clusters.
template <typename Point, typename EndMerge>
void trace_dendrogram(const std::vector<MergeRecord>& records, ClusterList leaf_order, WriterTables& tables,
                      Point point, EndMerge end_merge) {
    std::vector<double>& x = tables.x;
    std::vector<double>& height = tables.height;
    std::fill(x.begin(), x.end(), 0.0);
    std::fill(height.begin(), height.end(), 0.0);
    // The leaves stand at x = 1, 2, ... in leaf order.
    for (std::int32_t position = 0; position < leaf_order.count; ++position) {
        x[static_cast<std::size_t>(leaf_order.members[position])] = static_cast<double>(position + 1);
    }
    for (const MergeRecord& record : records) {
        const auto a = static_cast<std::size_t>(record.first);
        const auto b = static_cast<std::size_t>(record.second);
        point(x[a], height[a]);
        height[a] = record.distance;
        point(x[a], record.distance);
        point(x[b], record.distance);
        point(x[b], height[b]);
        end_merge();
        // The merged cluster stands at the midpoint of its two parts, not
        // at the mean of the leaves beneath it.
        x[a] = (x[b] + x[a]) * 0.5;
    }
}

// Five lines per merge record: the four points of trace_dendrogram, then
// an empty line.
void write_dendrogram(ResultFile& file, const std::vector<MergeRecord>& records, ClusterList leaf_order,
                      WriterTables& tables);

}  // namespace grovelink

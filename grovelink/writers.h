// The partition and dendrogram files: formatting of what the clustering
// run's tables hold at the writer's moment.
#pragma once

#include <cstdint>
#include <vector>

#include "clusters.h"
#include "text_writer.h"

namespace grovelink {

// The four result files are written through the shared text writer.
using ResultFile = common::TextWriter;

// Every member of the first `top_count` clusters, as "cluster  object" lines.
void write_top_clusters(ResultFile& file, const ClusterTable& clusters, std::int32_t top_count);

// For each object 1 to `object_count`, the position of the cluster holding it.
void write_membership(ResultFile& file, const ClusterTable& clusters, std::int32_t object_count);

// Five lines per merge record: the polyline up a's vertical, across at the
// merge height, down b's vertical, then an empty line. `leaf_order` lists the
// top-level numbers 1 to leaf_order.count in left-to-right order.
void write_dendrogram(ResultFile& file, const std::vector<MergeRecord>& records, ClusterList leaf_order);

}  // namespace grovelink

// The partition and dendrogram files: formatting of what the clustering
// run's tables hold at the writer's moment.
#pragma once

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

    std::vector<std::int32_t> position_of;  // by object number: its cluster's position
    std::vector<double> x;                  // by top-level number: the x position
    std::vector<double> height;             // by top-level number: the height of its last merge
};

// Every member of the first `top_count` clusters, as "cluster  object" lines.
void write_top_clusters(ResultFile& file, const ClusterTable& clusters, std::int32_t top_count);

// For each object 1 to `object_count`, the position of the cluster holding
// it; `tables` must have been made for at least `object_count` objects.
void write_membership(ResultFile& file, const ClusterTable& clusters, std::int32_t object_count,
                      WriterTables& tables);

// Five lines per merge record: the polyline up a's vertical, across at the
// merge height, down b's vertical, then an empty line. `leaf_order` lists the
// top-level numbers 1 to leaf_order.count in left-to-right order; `tables`
// must have been made for at least leaf_order.count top-level clusters.
void write_dendrogram(ResultFile& file, const std::vector<MergeRecord>& records, ClusterList leaf_order,
                      WriterTables& tables);

}  // namespace grovelink

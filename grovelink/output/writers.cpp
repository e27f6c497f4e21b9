/*
 * Turns what the run's tables hold into result-file lines, turning each object, cluster and
 * position counted from 0 into the number from 1 the files hold. Merge lines and the leaf order
 * are written one value group per line. The top clusters and membership are read from a
 * ClusterTable. The dendrogram writer passes each point of trace_dendrogram to the file as an "x
 * height" line and ends each record with an empty line. Membership and dendrogram work in the
 * vectors already made in WriterTables rather than in their own.
 */
#include "output/writers.h"

#include <algorithm>

namespace grovelink {
namespace {

// The number a file gives an object, a cluster or a position counted from
// 0 inside the run.
std::int32_t numbered_from_one(std::int32_t counted_from_zero) { return counted_from_zero + 1; }

// A negative count gives an empty table instead of a wrapped size: -3 gives 0, 5 gives 5.
std::size_t table_size(std::int32_t count) { return static_cast<std::size_t>(std::max(count, 0)); }

}  // namespace

WriterTables::WriterTables(std::int32_t object_count, std::int32_t top_count)
    : position_of(table_size(object_count)), x(table_size(top_count)), height(table_size(top_count)) {}

void write_merge_line(ResultFile& file, std::int32_t step, std::int32_t receiving, std::int32_t absorbed,
                      double distance) {
    // Example: step 4 joining objects 0 and 6 at distance 2.5 writes "4  1  7  ", then the
    // distance, each field two spaces apart.
    file.integer(step).text("  ").integer(numbered_from_one(receiving)).text("  ");
    file.integer(numbered_from_one(absorbed)).text("  ").real(distance).end_line();
}

void write_leaf_order(ResultFile& file, ClusterList leaf_order) {
    for (std::int32_t position = 0; position < leaf_order.count; ++position) {
        file.integer(numbered_from_one(leaf_order.members[position])).end_line();
    }
}

void write_top_clusters(ResultFile& file, const ClusterTable& clusters, std::int32_t top_count) {
    for (std::int32_t p = 0; p < top_count; ++p) {
        const ClusterList cluster = clusters.list(p);
        for (std::int32_t i = 0; i < cluster.count; ++i) {
            // Members 2 and 5 of the cluster at position 0 give the lines "1  3" and "1  6".
            file.integer(numbered_from_one(p)).text("  ").integer(numbered_from_one(cluster.members[i])).end_line();
        }
    }
}

void write_membership(ResultFile& file, const ClusterTable& clusters, std::int32_t object_count,
                      WriterTables& tables) {
    // The current clusters divide the objects among themselves, so each
    // object has exactly one position.
    std::vector<std::int32_t>& position_of = tables.position_of;
    // Every current cluster is visited before any line is written, so the second loop reads a
    // position already set for each object.
    for (std::int32_t p = 0; p < clusters.cluster_count(); ++p) {
        const ClusterList cluster = clusters.list(p);
        for (std::int32_t i = 0; i < cluster.count; ++i) position_of[static_cast<std::size_t>(cluster.members[i])] = p;
    }
    for (std::int32_t object = 0; object < object_count; ++object) {
        file.integer(numbered_from_one(position_of[static_cast<std::size_t>(object)])).end_line();
    }
}

void write_dendrogram(ResultFile& file, const std::vector<MergeRecord>& records, ClusterList leaf_order,
                      WriterTables& tables) {
    // Both lambdas hold the file by reference, so trace_dendrogram writes straight into it without
    // storing the points.
    trace_dendrogram(
        records, leaf_order, tables, [&file](double across, double up) { file.real(across).text(" ").real(up).end_line(); },
        [&file] { file.end_line(); });
}

}  // namespace grovelink

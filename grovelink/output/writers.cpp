#include "output/writers.h"

#include <algorithm>

namespace grovelink {
namespace {

// Size of a table from a 1-based number to a value; entry 0 is unused.
std::size_t numbered_size(std::int32_t highest) { return static_cast<std::size_t>(std::max(highest, 0)) + 1; }

}  // namespace

WriterTables::WriterTables(std::int32_t object_count, std::int32_t top_count)
    : position_of(numbered_size(object_count)), x(numbered_size(top_count)), height(numbered_size(top_count)) {}

void write_top_clusters(ResultFile& file, const ClusterTable& clusters, std::int32_t top_count) {
    for (std::int32_t p = 0; p < top_count; ++p) {
        const ClusterList cluster = clusters.list(p);
        for (std::int32_t i = 0; i < cluster.count; ++i) {
            file.integer(p + 1).text("  ").integer(cluster.members[i]).end_line();
        }
    }
}

void write_membership(ResultFile& file, const ClusterTable& clusters, std::int32_t object_count,
                      WriterTables& tables) {
    // The current clusters divide the objects among themselves, so each
    // object has exactly one position.
    std::vector<std::int32_t>& position_of = tables.position_of;
    std::fill(position_of.begin(), position_of.end(), 0);
    for (std::int32_t p = 0; p < clusters.cluster_count(); ++p) {
        const ClusterList cluster = clusters.list(p);
        for (std::int32_t i = 0; i < cluster.count; ++i) position_of[static_cast<std::size_t>(cluster.members[i])] = p + 1;
    }
    for (std::int32_t object = 1; object <= object_count; ++object) {
        file.integer(position_of[static_cast<std::size_t>(object)]).end_line();
    }
}

void write_dendrogram(ResultFile& file, const std::vector<MergeRecord>& records, ClusterList leaf_order,
                      WriterTables& tables) {
    std::vector<double>& x = tables.x;
    std::vector<double>& height = tables.height;
    std::fill(x.begin(), x.end(), 0.0);
    std::fill(height.begin(), height.end(), 0.0);
    for (std::int32_t position = 0; position < leaf_order.count; ++position) {
        x[static_cast<std::size_t>(leaf_order.members[position])] = static_cast<double>(position + 1);
    }
    const auto point = [&file](double across, double up) { file.real(across).text(" ").real(up).end_line(); };
    for (const MergeRecord& record : records) {
        const auto a = static_cast<std::size_t>(record.first);
        const auto b = static_cast<std::size_t>(record.second);
        point(x[a], height[a]);
        height[a] = record.distance;
        point(x[a], record.distance);
        point(x[b], record.distance);
        point(x[b], height[b]);
        file.end_line();
        // The merged cluster stands at the midpoint of its two parts, not
        // at the mean of the leaves beneath it.
        x[a] = (x[b] + x[a]) * 0.5;
    }
}

}  // namespace grovelink

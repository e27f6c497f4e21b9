#include "writers.h"

namespace grovelink {
namespace {

// Table from a 1-based number to a value; entry 0 is unused.
template <typename T>
std::vector<T> numbered_table(std::int32_t highest, T initial) {
    return std::vector<T>(static_cast<std::size_t>(highest) + 1, initial);
}

}  // namespace

void write_top_clusters(ResultFile& file, const ClusterTable& clusters, std::int32_t top_count) {
    for (std::int32_t p = 0; p < top_count; ++p) {
        const ClusterList cluster = clusters.list(p);
        for (std::int32_t i = 0; i < cluster.count; ++i) {
            file.integer(p + 1).text("  ").integer(cluster.members[i]).end_line();
        }
    }
}

void write_membership(ResultFile& file, const ClusterTable& clusters, std::int32_t object_count) {
    // The current clusters divide the objects among themselves, so each
    // object has exactly one position.
    auto position_of = numbered_table<std::int32_t>(object_count, 0);
    for (std::int32_t p = 0; p < clusters.cluster_count(); ++p) {
        const ClusterList cluster = clusters.list(p);
        for (std::int32_t i = 0; i < cluster.count; ++i) position_of[static_cast<std::size_t>(cluster.members[i])] = p + 1;
    }
    for (std::int32_t object = 1; object <= object_count; ++object) {
        file.integer(position_of[static_cast<std::size_t>(object)]).end_line();
    }
}

void write_dendrogram(ResultFile& file, const std::vector<MergeRecord>& records, ClusterList leaf_order) {
    auto x = numbered_table<double>(leaf_order.count, 0.0);
    auto height = numbered_table<double>(leaf_order.count, 0.0);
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

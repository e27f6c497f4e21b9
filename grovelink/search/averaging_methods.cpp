/*
 * Evaluates AverageWithin on the proximity triangle. Each pair's exact value comes from
 * average_within_from_parts, given both clusters' within terms. within_part computes each term
 * once and keeps it in within_part_.
 */
#include "search/averaging_methods.h"

namespace grovelink {

double AverageWithin::evaluate(const ProximityTriangle& triangle, const ClusterTable& clusters, std::int32_t first,
                               std::int32_t second) {
    const ClusterList first_list = clusters.list(first);
    const ClusterList second_list = clusters.list(second);
    return average_within_from_parts(triangle, first_list, second_list, within_part(triangle, first_list),
                                     within_part(triangle, second_list));
}

// cluster_dispersion times the member count, as average_within_linkage forms
// it, once per cluster.
double AverageWithin::within_part(const ProximityTriangle& triangle, const ClusterList& cluster) {
    std::optional<double>& part = within_part_[static_cast<std::size_t>(cluster.first())];
    // A filled slot is reused as it stands; only merged() empties one.
    if (!part) part = cluster_dispersion(triangle, cluster) * static_cast<double>(cluster.count);
    return *part;
}

}  // namespace grovelink

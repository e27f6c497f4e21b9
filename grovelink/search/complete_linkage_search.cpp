#include "search/complete_linkage_search.h"

#include <algorithm>
#include <cmath>

#include "linkage/criteria.h"
#include "platform/large_pages.h"
#include "number_text.h"
#include "search/packed_pairs.h"

namespace grovelink {
namespace {

using common::largest_finite;

bool is_negative_zero(double value) { return value == 0.0 && std::signbit(value); }

Interval point(double value) { return {value, value}; }

}  // namespace

CompleteLinkageSearch::CompleteLinkageSearch(ProximityTriangle& triangle, std::int32_t object_count, int threads)
    : triangle_(triangle),
      alive_(static_cast<std::size_t>(object_count)),
      rows_(static_cast<std::size_t>(object_count)) {
    for (std::int32_t id = 0; id < object_count; ++id) alive_[static_cast<std::size_t>(id)] = id;
    // The lists of a step never hold more than one entry per cluster: with
    // their room taken now, the run allocates nothing once it has started.
    unsettled_.reserve(alive_.size());
    merged_values_.reserve(alive_.size());
    const std::size_t count = static_cast<std::size_t>(triangle_size(object_count));
    const double* d = triangle.distances.get();
    for (std::size_t i = 0; i < count; ++i) has_negative_zero_ = has_negative_zero_ || is_negative_zero(d[i]);
    if (has_negative_zero_) {
        values_.reset(new double[count]);
        prefer_large_pages(values_.get(), count * sizeof(double));
    } else {
        values_ = std::move(triangle.distances);
    }
    // The criterion over two singletons takes the distance only when it lies
    // above its starting value.
    double* values = values_.get();
    for (std::size_t i = 0; i < count; ++i) values[i] = d[i] > -largest_finite ? d[i] : -largest_finite;
    scan_singleton_rows(rows_, values, object_count, threads, [](double value) { return value; });
}

std::uint64_t CompleteLinkageSearch::bytes_for(std::int64_t object_count, bool may_hold_negative_zero) {
    const auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(object_count, 0));
    const std::uint64_t values =
        may_hold_negative_zero ? static_cast<std::uint64_t>(triangle_size(object_count)) * sizeof(double) : 0;
    // The per-cluster tables, under a hundred bytes per cluster, with the
    // allowance the averaging search makes.
    return values + n * 512 + (1 << 20);
}

void CompleteLinkageSearch::rescan_row(std::int32_t row) {
    RowScan scan;
    const double* values = values_.get() + row_start(row);
    for (const std::int32_t partner : alive_) {
        if (partner >= row) break;
        scan.offer(point(values[partner]), partner);
    }
    rows_[static_cast<std::size_t>(row)] = row_from(scan);
}

// Every settled row is decided by its best pair, and an unsettled row
// matters only if it reaches the best value.
ClosestPair CompleteLinkageSearch::closest_pair(const ClusterTable&) {
    Choice choice;
    unsettled_.clear();
    for (const std::int32_t row : alive_) {
        const RowBest& best = rows_[static_cast<std::size_t>(row)];
        if (!best.settled) unsettled_.push_back(row);
        else if (best.partner >= 0) choice.offer(best.low, best.partner, row);
    }
    for (const std::int32_t row : unsettled_) {
        const RowBest& best = rows_[static_cast<std::size_t>(row)];
        if (choice.j >= 0 && !(best.low <= choice.value)) continue;
        rescan_row(row);
        if (best.partner >= 0) choice.offer(best.low, best.partner, row);
    }
    return {position_of(alive_, choice.j), position_of(alive_, choice.k), choice.value};
}

void CompleteLinkageSearch::merged(const ClusterTable& clusters, const ClosestPair& pair) {
    const std::int32_t receiving = alive_[static_cast<std::size_t>(pair.j)];
    const std::int32_t absorbed = alive_[static_cast<std::size_t>(pair.k)];
    alive_.erase(alive_.begin() + pair.k);
    // The value of (x, receiving + absorbed) is the larger of those of
    // (x, receiving) and (x, absorbed).
    merge_into_receiving(values_.get(), receiving, absorbed, alive_, pair.j, merged_values_,
                         [](double& x, double y) { return y > x ? x = y : x; });
    if (has_negative_zero_) reevaluate_zeros(clusters, receiving, pair.j);
    update_rows(rows_, alive_, receiving, absorbed, pair.j, merged_values_,
                [](std::int32_t, std::int32_t, double value) { return point(value); });
}

// With -0.0 among the distances, a zero value may have either sign
// depending on the order of the scan: such a value is evaluated anew.
void CompleteLinkageSearch::reevaluate_zeros(const ClusterTable& clusters, std::int32_t receiving,
                                             std::int32_t receiving_position) {
    for (std::size_t p = 0; p < alive_.size(); ++p) {
        const std::int32_t x = alive_[p];
        if (x == receiving || merged_values_[p] != 0.0) continue;
        const auto position = static_cast<std::int32_t>(p);
        const std::int32_t first = std::min(position, receiving_position);
        const std::int32_t second = std::max(position, receiving_position);
        const double value = complete_linkage(triangle_, clusters.list(first), clusters.list(second));
        values_[row_start(std::max(x, receiving)) + static_cast<std::size_t>(std::min(x, receiving))] = value;
        merged_values_[p] = value;
    }
}

}  // namespace grovelink

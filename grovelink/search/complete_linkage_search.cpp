#include "search/complete_linkage_search.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "linkage/criteria.h"
#include "platform/large_pages.h"
#include "number_text.h"
#include "platform/worker_threads.h"
#include "search/packed_pairs.h"

namespace grovelink {
namespace {

using common::largest_finite;

bool is_negative_zero(double value) { return value == 0.0 && std::signbit(value); }

Interval point(double value) { return {value, value}; }

// The criterion over two singletons takes the distance only when it lies
// above its starting value.
double singleton_value(double distance) { return distance > -largest_finite ? distance : -largest_finite; }

// What the first pass found in a run of rows.
struct FirstPassPiece {
    bool negative_zero = false;
    bool below_start = false;  // a distance the criterion would not take
};

constexpr std::int32_t rows_per_piece = 256;

}  // namespace

CompleteLinkageSearch::CompleteLinkageSearch(ProximityTriangle& triangle, std::int32_t object_count, int threads)
    : triangle_(triangle),
      alive_(static_cast<std::size_t>(object_count)),
      rows_(static_cast<std::size_t>(object_count)),
      groups_(static_cast<std::size_t>((object_count + group_rows - 1) / group_rows)),
      stale_(groups_.size(), 0) {
    for (std::int32_t id = 0; id < object_count; ++id) alive_[static_cast<std::size_t>(id)] = id;
    // A merge's list never holds more than one entry per cluster: with its
    // room taken now, the run allocates nothing once it has started.
    merged_values_.reserve(alive_.size());
    stale_groups_.reserve(groups_.size());
    scan_first_rows(triangle, threads);
    for (std::int32_t id = 0; id < object_count; ++id) {
        groups_[static_cast<std::size_t>(id / group_rows)].note(rows_[static_cast<std::size_t>(id)], id);
    }
}

// One pass over the distances, its rows shared out over the threads: every
// row's best pairs, each object still alone, from the values the criterion
// gives; then the values themselves. The distances become the values, and
// only those the criterion would not take are changed, unless a -0.0 means
// they must be kept as they are.
void CompleteLinkageSearch::scan_first_rows(ProximityTriangle& triangle, int threads) {
    const double* distances = triangle.distances.get();
    const auto object_count = static_cast<std::int32_t>(rows_.size());
    const std::int32_t pieces = (object_count + rows_per_piece - 1) / rows_per_piece;
    std::vector<FirstPassPiece> found(static_cast<std::size_t>(pieces));
    run_pieces(threads, pieces, [&](std::int64_t piece) {
        const auto first = static_cast<std::int32_t>(piece * rows_per_piece);
        const std::int32_t end = std::min(object_count, first + rows_per_piece);
        bool negative_zero = false;
        bool below_start = false;
        for (std::int32_t row = std::max(first, 1); row < end; ++row) {
            const double* row_distances = distances + row_start(row);
            RowScan scan;
            for (std::int32_t partner = 0; partner < row; ++partner) {
                const double d = row_distances[partner];
                negative_zero = negative_zero || is_negative_zero(d);
                below_start = below_start || !(d > -largest_finite);
                scan.offer(point(singleton_value(d)), partner);
            }
            rows_[static_cast<std::size_t>(row)] = row_from(scan);
        }
        found[static_cast<std::size_t>(piece)] = {negative_zero, below_start};
    });
    has_negative_zero_ = std::any_of(found.begin(), found.end(), [](const FirstPassPiece& f) { return f.negative_zero; });
    const std::size_t count = static_cast<std::size_t>(triangle_size(object_count));
    if (has_negative_zero_) {
        values_.reset(new double[count]);
        prefer_large_pages(values_.get(), count * sizeof(double));
        std::transform(distances, distances + count, values_.get(), singleton_value);
        return;
    }
    values_ = std::move(triangle.distances);
    for (std::int32_t piece = 0; piece < pieces; ++piece) {
        if (!found[static_cast<std::size_t>(piece)].below_start) continue;
        const std::int32_t first = piece * rows_per_piece;
        double* begin = values_.get() + row_start(first);
        double* end = values_.get() + row_start(std::min(object_count, first + rows_per_piece));
        std::transform(begin, end, begin, singleton_value);
    }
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
// matters only if it reaches the best value: the groups' best pairs first,
// then the unsettled rows in ascending order.
ClosestPair CompleteLinkageSearch::closest_pair(const ClusterTable&) {
    for (const std::int32_t g : stale_groups_) sum_up_group(static_cast<std::size_t>(g));
    stale_groups_.clear();
    Choice choice;
    for (const Group& group : groups_) {
        if (group.best.j >= 0) choice.offer(group.best.value, group.best.j, group.best.k);
    }
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        const Group& group = groups_[g];
        if (!group.has_unsettled || (choice.j >= 0 && !(group.unsettled_low <= choice.value))) continue;
        settle_group(g, choice);
    }
    return {position_of(alive_, choice.j), position_of(alive_, choice.k), choice.value};
}

// Rescans the unsettled rows of group `g` that reach the best value found
// so far, offering each, and sums the group up anew.
void CompleteLinkageSearch::settle_group(std::size_t g, Choice& choice) {
    Group& group = groups_[g];
    group.has_unsettled = false;
    const auto first = static_cast<std::int32_t>(g) * group_rows;
    auto id = std::lower_bound(alive_.begin(), alive_.end(), first);
    for (; id != alive_.end() && *id < first + group_rows; ++id) {
        const RowBest& best = rows_[static_cast<std::size_t>(*id)];
        if (!best.settled && !(choice.j >= 0 && !(best.low <= choice.value))) {
            rescan_row(*id);
            if (best.partner >= 0) choice.offer(best.low, best.partner, *id);
        }
        group.note(best, *id);
    }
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
    update_rows_marking_groups(receiving, absorbed, pair.j);
}

// Every row's best after the merge, as update_rows (row_best.h) finds it.
// A group changes only where one of its rows changes what the group sums
// up (its bound, its best pair, whether it is settled), which it rarely
// does: the value of a row's pair with the merged cluster is at least that
// of its pair with the receiving one, so it comes first only where the
// row's best pair was one of the two merged. Such groups are marked stale
// and summed up anew at the next step.
void CompleteLinkageSearch::update_rows_marking_groups(std::int32_t receiving, std::int32_t absorbed,
                                                       std::int32_t receiving_position) {
    const auto j = static_cast<std::size_t>(receiving_position);
    const double* merged = merged_values_.data();
    const std::int32_t* ids = alive_.data();
    const std::size_t count = alive_.size();
    RowScan receiving_row;
    for (std::size_t p = 0; p < j; ++p) receiving_row.offer(point(merged[p]), ids[p]);
    rows_[static_cast<std::size_t>(receiving)] = row_from(receiving_row);
    mark_stale(receiving);
    mark_stale(absorbed);
    // The rows lie scattered over the table; reading ahead keeps many of
    // those reads under way at once.
    constexpr std::size_t read_ahead = 32;
    const std::int32_t next_partner = j + 1 < count ? ids[j + 1] : 0;
    const auto after = std::lower_bound(alive_.begin(), alive_.end(), absorbed);
    const std::int32_t after_absorbed = after == alive_.end() ? std::numeric_limits<std::int32_t>::max() : *after;
    for (std::size_t p = j + 1; p < count; ++p) {
        if (p + read_ahead < count) __builtin_prefetch(&rows_[static_cast<std::size_t>(ids[p + read_ahead])], 1);
        RowBest& row = rows_[static_cast<std::size_t>(ids[p])];
        const auto low = std::bit_cast<std::uint64_t>(row.low);
        const std::int32_t partner = row.partner;
        const bool settled = row.settled;
        update_row(row, receiving, absorbed, next_partner, after_absorbed, point(merged[p]));
        if (std::bit_cast<std::uint64_t>(row.low) != low || row.partner != partner || row.settled != settled) {
            mark_stale(ids[p]);
        }
    }
}

void CompleteLinkageSearch::mark_stale(std::int32_t id) {
    const auto g = static_cast<std::size_t>(id / group_rows);
    if (stale_[g]) return;
    stale_[g] = 1;
    stale_groups_.push_back(static_cast<std::int32_t>(g));
}

void CompleteLinkageSearch::sum_up_group(std::size_t g) {
    stale_[g] = 0;
    Group sum;
    const auto first = static_cast<std::int32_t>(g) * group_rows;
    for (auto id = std::lower_bound(alive_.begin(), alive_.end(), first); id != alive_.end() && *id < first + group_rows;
         ++id) {
        sum.note(rows_[static_cast<std::size_t>(*id)], *id);
    }
    groups_[g] = sum;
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

// The per-row best-pair bookkeeping shared by the searches that keep a number
// for every pair of current clusters (complete_linkage_search.h,
// averaging_search.h). docs/speed.md ("The pair table") explains why it finds
// the literal loop's pair.
//
// Clusters are known by their ids (their lowest members); a merge keeps
// the receiving cluster's id, so ascending ids are the clusters' positions
// and search order is the order of (lower id, higher id). Row k holds the
// pairs (j, k), j < k. Every pair has an interval that holds its criterion
// value: a point where the value is known exactly.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "input/proximities.h"
#include "platform/worker_threads.h"

namespace grovelink {

// Where the exact criterion value of a pair must lie.
struct Interval {
    double low;
    double high;
    bool exact() const { return low == high; }
};

// Of the pairs (partner, row) with partner < row, the one whose interval
// starts lowest, the first partner among equal starts; partner -1 when the
// row has no pair. No other pair of the row starts below next_low, and
// every other pair whose partner lies below `floor` starts strictly above
// it.
//
// When rest_partner is set, the other pairs are decided without looking at
// them: among them (rest_partner, row) has the exact value rest_value, and
// every other one starts at or above it, at it only after rest_partner.
//
// A row whose best pair got worse is not searched again at once: until it
// is needed it is unsettled, with `low` only a bound below all of its pairs
// and `high` the upper end of one of them. It follows one pair, the one
// that unsettled it: `partner` and its start `rest_value`; every other
// pair starts at or above next_low, and those whose partner lies below
// `floor` strictly above it. Following that pair keeps the bound from
// staying at a start the pair has since left; where many pairs tie, the
// floor tells that the row's pairs at `low` come late in search order.
struct RowBest {
    double low = 0.0;
    double high = 0.0;
    double next_low = std::numeric_limits<double>::infinity();
    double rest_value = 0.0;
    std::int32_t partner = -1;
    std::int32_t rest_partner = -1;
    bool settled = true;
    std::int32_t floor = 0;

    bool empty() const { return settled && partner < 0; }
    // Settled on a pair whose value is known: the row is decided by it.
    bool point() const { return settled && partner >= 0 && low == high; }

    // Unsettled: every pair whose partner lies below this starts strictly
    // above `low`.
    std::int32_t unsettled_floor() const {
        if (partner < 0 || rest_value > next_low) return floor;
        if (rest_value < next_low) return partner;
        return std::min(floor, partner);
    }
};

// The best and the second best pair of a row as its pairs come in partner
// order: the lowest start, the first partner among equal starts.
struct RowScan {
    Interval best{0.0, 0.0};
    Interval second{0.0, 0.0};
    std::int32_t best_partner = -1;
    std::int32_t second_partner = -1;

    void offer(Interval interval, std::int32_t partner) {
        if (best_partner < 0 || interval.low < best.low) {
            second = best;
            second_partner = best_partner;
            best = interval;
            best_partner = partner;
        } else if (second_partner < 0 || interval.low < second.low) {
            second = interval;
            second_partner = partner;
        }
    }
};

// The row a complete scan found; settled.
RowBest row_from(const RowScan& scan);

// The pair (receiving, row), starting at `low`, is one of the row's others
// (not its best or followed pair): it may lower their bound, or, strictly
// above it, join the pairs below the floor.
inline void note_other_pair(RowBest& best, double low, std::int32_t receiving, std::int32_t next_partner) {
    if (low < best.next_low) {
        best.next_low = low;
        best.floor = receiving;
    } else if (low == best.next_low) {
        best.floor = std::min(best.floor, receiving);
    } else if (best.floor >= receiving && best.floor <= next_partner) {
        // No other current cluster lies from the receiving one up to the
        // next one.
        best.floor = next_partner;
    }
}

// Row `best` (an id above `receiving`) after a merge: its pair with the
// receiving cluster now has `interval`, and its pair with the absorbed one
// is gone; `next_partner` is the first current cluster after the receiving
// one. Inline: it runs for every row at every merge.
inline void update_row_pairs(RowBest& best, std::int32_t receiving, std::int32_t absorbed, std::int32_t next_partner,
                             Interval interval) {
    const double low = interval.low;
    const double high = interval.high;
    if (!best.settled) {
        if (best.partner == receiving || best.partner == absorbed) {
            // The pair followed is now the merged cluster's; the receiving
            // cluster's old pair may stay among the others' bounds.
            best.partner = receiving;
            best.rest_value = low;
            // No other current cluster lies from it up to the next one.
            if (best.floor >= receiving && best.floor <= next_partner) best.floor = next_partner;
        } else if (low < best.low) {
            // The row follows the pair that lowers its bound, and the one
            // it followed joins the others, which all start above it.
            if (best.rest_value < best.next_low) {
                best.next_low = best.rest_value;
                best.floor = best.partner;
            } else if (best.rest_value == best.next_low) {
                best.floor = std::min(best.floor, best.partner);
            }
            best.partner = receiving;
            best.rest_value = low;
        } else {
            note_other_pair(best, low, receiving, next_partner);
        }
        best.low = std::min(best.next_low, best.rest_value);
        best.high = high;
        return;
    }
    if (best.partner == receiving || best.partner == absorbed) {
        // Every partner before the old best started strictly higher than
        // it, every one after it no lower: the merged cluster, which comes
        // before both, is the best again unless it starts higher.
        if (low <= best.low) {
            best.low = low;
            best.high = high;
            best.partner = receiving;
            if (best.rest_partner == receiving || best.rest_partner == absorbed) best.rest_partner = -1;
        } else if (best.rest_partner >= 0 && best.rest_partner != receiving && best.rest_partner != absorbed) {
            // The rest's pair and the merged cluster's decide the row: the
            // others start at or above the rest's value, at it only after
            // the rest's partner.
            const double rest = best.rest_value;
            const std::int32_t rest_partner = best.rest_partner;
            if (low < rest || (low == rest && receiving < rest_partner)) {
                best = {low, high, rest, rest, receiving, rest_partner, true, rest_partner};
            } else {
                best = {rest, rest, rest, 0.0, rest_partner, -1, true, rest_partner + 1};
            }
        } else {
            // Unsettled, following the merged cluster's pair. When the
            // others start no lower than the old best, every one up to the
            // old best starts strictly above its start.
            std::int32_t floor = best.floor;
            if (best.next_low == best.low) floor = std::max(floor, best.partner == receiving ? next_partner : absorbed + 1);
            if (floor >= receiving && floor <= next_partner) floor = next_partner;
            best = {std::min(low, best.next_low), high, best.next_low, low, receiving, -1, false, floor};
        }
        return;
    }
    // The pair with the receiving cluster is one of the others: it keeps the
    // rest decided only if it cannot come before the rest's pair.
    if (best.rest_partner == receiving || best.rest_partner == absorbed || low < best.rest_value ||
        (low == best.rest_value && receiving < best.rest_partner)) {
        best.rest_partner = -1;
    }
    if (low < best.low || (low == best.low && receiving < best.partner)) {
        // The old best joins the others, and decides them when it is a point.
        if (best.low == best.high) {
            best.rest_value = best.low;
            best.rest_partner = best.partner;
        } else {
            best.rest_partner = -1;
        }
        // Every partner before the old best started strictly higher.
        if (best.low < best.next_low) best.floor = best.partner;
        else if (best.low == best.next_low) best.floor = std::min(best.floor, best.partner);
        best.next_low = std::min(best.next_low, best.low);
        best.low = low;
        best.high = high;
        best.partner = receiving;
    } else {
        note_other_pair(best, low, receiving, next_partner);
    }
}

// The same, `after_absorbed` being the first current cluster after the
// absorbed one (or a number above every id): no current cluster lies from
// the absorbed one up to it, so a floor there moves up to it.
inline void update_row(RowBest& best, std::int32_t receiving, std::int32_t absorbed, std::int32_t next_partner,
                       std::int32_t after_absorbed, Interval interval) {
    update_row_pairs(best, receiving, absorbed, next_partner, interval);
    if (best.floor >= absorbed && best.floor < after_absorbed) best.floor = after_absorbed;
}

// Pair (j, row) of row `best` was evaluated to `value`: when it was the
// row's best pair, the row may now be decided by a point.
void settle_evaluated(RowBest& best, std::int32_t j, double value);

// Every row's best after cluster `absorbed` merged into `receiving`, which
// stands at `receiving_position` of `alive` (the ids of the current
// clusters, ascending): the receiving cluster's row is scanned anew, every
// later row updated. intervals[p] is the interval of the pair of alive[p]
// with the merged cluster (the entry at `receiving_position` is not read).
inline void update_rows(std::vector<RowBest>& rows, const std::vector<std::int32_t>& alive, std::int32_t receiving,
                        std::int32_t absorbed, std::int32_t receiving_position, const std::vector<Interval>& intervals) {
    RowScan receiving_row;
    const auto j = static_cast<std::size_t>(receiving_position);
    for (std::size_t p = 0; p < j; ++p) receiving_row.offer(intervals[p], alive[p]);
    rows[static_cast<std::size_t>(receiving)] = row_from(receiving_row);
    // The rows lie scattered over the table; reading ahead keeps many of
    // those reads under way at once.
    constexpr std::size_t read_ahead = 32;
    const std::int32_t next_partner = j + 1 < alive.size() ? alive[j + 1] : 0;
    const auto after = std::lower_bound(alive.begin(), alive.end(), absorbed);
    const std::int32_t after_absorbed = after == alive.end() ? std::numeric_limits<std::int32_t>::max() : *after;
    for (std::size_t p = j + 1; p < alive.size(); ++p) {
        if (p + read_ahead < alive.size()) __builtin_prefetch(&rows[static_cast<std::size_t>(alive[p + read_ahead])], 1);
        update_row(rows[static_cast<std::size_t>(alive[p])], receiving, absorbed, next_partner, after_absorbed,
                   intervals[p]);
    }
}

// Every object alone: the row best of row `row` whose numbers lie side by
// side from `numbers` (one per partner), each pair's interval the point
// point_value(number).
template <typename PointValue>
RowBest singleton_row(const double* numbers, std::int32_t row, PointValue point_value) {
    RowScan scan;
    for (std::int32_t partner = 0; partner < row; ++partner) {
        const double value = point_value(numbers[partner]);
        scan.offer({value, value}, partner);
    }
    return row_from(scan);
}

// Every object alone: rows[row] for every row of the packed triangle
// `numbers` (one number per pair of objects), each pair's interval the
// point point_value(number). Rows are independent of each other, so blocks
// of them go to the threads.
template <typename PointValue>
void scan_singleton_rows(std::vector<RowBest>& rows, const double* numbers, std::int32_t object_count, int threads,
                         PointValue point_value) {
    constexpr std::int32_t rows_per_piece = 256;
    run_pieces(threads, (object_count + rows_per_piece - 1) / rows_per_piece, [&](std::int64_t piece) {
        const auto first = static_cast<std::int32_t>(piece * rows_per_piece);
        const std::int32_t end = std::min(object_count, first + rows_per_piece);
        for (std::int32_t row = std::max(first, 1); row < end; ++row) {
            rows[static_cast<std::size_t>(row)] = singleton_row(numbers + row_start(row), row, point_value);
        }
    });
}

// The best pair seen so far under the literal rule: the smallest value, the
// first pair in search order among equal values.
struct Choice {
    double value = 0.0;
    std::int32_t j = -1;
    std::int32_t k = -1;
    bool beats(double v, std::int32_t pj, std::int32_t pk) const {
        return j < 0 || v < value || (v == value && (pj < j || (pj == j && pk < k)));
    }
    // Whether a pair of row `row` may beat the choice when the pairs start
    // at or above `low`, and those that start at it have partners from
    // `floor` on. None can when `low` is above the choice's value, or at it
    // with `floor` after the choice in search order.
    bool may_beat(double low, std::int32_t floor, std::int32_t row) const {
        if (j < 0 || low < value) return true;
        if (low > value) return false;
        return floor < row && (floor < j || (floor == j && row < k));
    }
    void offer(double v, std::int32_t pj, std::int32_t pk) {
        if (beats(v, pj, pk)) *this = {v, pj, pk};
    }
};

// Position of the current cluster `id` in `alive`.
inline std::int32_t position_of(const std::vector<std::int32_t>& alive, std::int32_t id) {
    return static_cast<std::int32_t>(std::lower_bound(alive.begin(), alive.end(), id) - alive.begin());
}

}  // namespace grovelink

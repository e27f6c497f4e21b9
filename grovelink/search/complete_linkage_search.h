// The closest-pair search of complete linkage: the criterion's exact value
// of every pair of current clusters, kept in a packed triangle and updated
// at each merge as the larger of the two values merged. docs/speed.md ("The
// pair table") sets out why the result is the literal loop's, bit for bit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "search/closest_pair.h"
#include "linkage/clusters.h"
#include "input/proximities.h"
#include "search/row_best.h"

namespace grovelink {

// What holds between any two steps:
//
//  - rows_[k] is the RowBest of row k (row_best.h), every interval the
//    point of a pair's value.
//  - groups_[g] sums up the rows of the ids g * group_rows to
//    (g + 1) * group_rows - 1 (Group below), unless g is in stale_groups_.
//  - values_ holds, for ids j < k at the triangle position of (j, k), the
//    value complete_linkage gives the two clusters, bit for bit: the larger
//    of the two values merged, and with a -0.0 among the distances a zero
//    evaluated anew with the criterion (it may have either sign).
class CompleteLinkageSearch final : public PairSearch {
public:
    // Takes the triangle's distances over as its values, leaving `triangle`
    // empty, unless a -0.0 among them means that some values must be
    // evaluated again from the distances; then the triangle must stay as
    // it is for the rest of the run. The first scan of the rows runs on up
    // to `threads` threads.
    CompleteLinkageSearch(ProximityTriangle& triangle, std::int32_t object_count, int threads);

    // Bytes a search over `object_count` objects takes at most beyond the
    // triangle: no values of its own unless the distances may hold a -0.0,
    // as a matrix's may.
    static std::uint64_t bytes_for(std::int64_t object_count, bool may_hold_negative_zero);

    ClosestPair closest_pair(const ClusterTable& clusters) override;
    void merged(const ClusterTable& clusters, const ClosestPair& pair) override;

private:
    // A run of consecutive rows: of its settled rows, the best pair under
    // the literal rule; whether any row is unsettled, and a bound below
    // the `low` of every unsettled one. A step reads the groups instead of
    // every row.
    struct Group {
        Choice best;
        bool has_unsettled = false;
        double unsettled_low = 0.0;

        void note(const RowBest& row, std::int32_t id) {
            if (!row.settled) {
                unsettled_low = has_unsettled ? std::min(unsettled_low, row.low) : row.low;
                has_unsettled = true;
            } else if (row.partner >= 0) {
                best.offer(row.low, row.partner, id);
            }
        }
    };
    static constexpr std::int32_t group_rows = 64;

    void scan_first_rows(ProximityTriangle& triangle, int threads);
    void update_rows_marking_groups(std::int32_t receiving, std::int32_t absorbed, std::int32_t receiving_position);
    void mark_stale(std::int32_t id);
    void sum_up_group(std::size_t g);
    void settle_group(std::size_t g, Choice& choice);
    void rescan_row(std::int32_t row);
    void reevaluate_zeros(const ClusterTable& clusters, std::int32_t receiving, std::int32_t receiving_position);

    const ProximityTriangle& triangle_;
    bool has_negative_zero_ = false;
    std::unique_ptr<double[]> values_;

    std::vector<std::int32_t> alive_;       // ids of the current clusters, ascending
    std::vector<RowBest> rows_;             // by id
    std::vector<Group> groups_;             // by id / group_rows
    std::vector<char> stale_;               // by group: in stale_groups_
    std::vector<std::int32_t> stale_groups_;
    std::vector<double> merged_values_;     // one merge's: by position, the value with the merged cluster
};

}  // namespace grovelink

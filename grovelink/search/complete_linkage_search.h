// The closest-pair search of complete linkage: a number for every pair of
// current clusters, kept in a packed triangle and updated at each merge as
// the larger of the two numbers merged. The number is the criterion's exact
// value (a double), or, on raw rows, its key (distance_keys.h), which takes
// half the memory and holds no triangle of distances. docs/speed.md ("The
// pair table", "Complete linkage on keys") sets out why the result is the
// literal loop's, bit for bit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "search/closest_pair.h"
#include "search/distance_keys.h"
#include "linkage/clusters.h"
#include "search/pair_value_cache.h"
#include "input/proximities.h"
#include "input/row_distances.h"
#include "search/row_best.h"

namespace grovelink {

// What holds between any two steps:
//
//  - rows_[k] is the RowBest of row k (row_best.h), every interval the
//    point of a pair's number.
//  - groups_[g] sums up the rows of the ids g * group_rows to
//    (g + 1) * group_rows - 1 (Group below), unless g is in stale_groups_.
//  - values_ holds, for ids j < k at the triangle position of (j, k):
//     - Number double: the value complete_linkage gives the two clusters,
//       bit for bit: the larger of the two values merged, and with a -0.0
//       among the distances a zero evaluated anew with the criterion (it
//       may have either sign).
//     - Number std::uint32_t, or std::uint16_t where that does not fit:
//       the key of that value (keys_). The key of the larger of two values
//       is the larger key, so merging keeps it so.
//  - With keys, exact_cache_ holds values of pairs whose clusters have not
//    merged since (version_ counts each cluster's merges), and tied_ the
//    pairs of one key (below).
template <typename Number>
class CompleteLinkageSearch final : public PairSearch {
    // Keys of the values (std::uint32_t, std::uint16_t) rather than the
    // values themselves (double). Each form's own members are made for
    // both, and each form calls only its own.
    static constexpr bool keyed = !std::is_same_v<Number, double>;

public:
    // What the search is made from: the triangle, or the data rows.
    using Source = std::conditional_t<keyed, DataRows, ProximityTriangle>;

    // Over the triangle: takes the triangle's distances over as its values,
    // leaving `triangle` empty, unless a -0.0 among them means that some
    // values must be evaluated again from the distances; then the triangle
    // must stay as it is for the rest of the run. Over the rows: the keys of
    // the distances, measured twice; none where a distance is NaN, below
    // zero or -0.0. The first scans of the rows run on up to `threads`
    // threads.
    //
    // With keys, up to `distances_told` different distances are counted
    // in the first walk; where there are no more and no two share a key,
    // the keys stand for the distances (DistanceKeys::exact). A test may
    // take 0 to leave them inexact.
    static constexpr std::size_t most_distances_told = 4096;
    static std::unique_ptr<PairSearch> create(Source& source, std::int32_t object_count, int threads,
                                              MergeValues merge_values = MergeValues::text_decided_allowed,
                                              std::size_t distances_told = most_distances_told);

    // Bytes a search over `object_count` objects takes at most beyond the
    // triangle or the rows: over the triangle, no values of its own unless
    // the distances may hold a -0.0, as a matrix's may.
    static std::uint64_t bytes_for(std::int64_t object_count, bool may_hold_negative_zero);

    ClosestPair closest_pair(const ClusterTable& clusters) override;
    void merged(const ClusterTable& clusters, const ClosestPair& pair) override;

    // Steps whose value's text the key decided, none evaluated.
    std::int64_t steps_decided_by_text() const { return steps_decided_by_text_; }
    // Whether the keys stand for the distances themselves.
    bool exact_keys() const { return keys_.exact(); }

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

    CompleteLinkageSearch(std::int32_t object_count, MergeValues merge_values);

    void scan_first_rows(ProximityTriangle& triangle, int threads);
    bool scan_first_rows(const RowDistances& distances, int threads, std::size_t distances_told);
    void sum_up_groups();
    void update_rows_marking_groups(std::int32_t receiving, std::int32_t absorbed, std::int32_t receiving_position);
    void mark_stale(std::int32_t id);
    void sum_up_group(std::size_t g);
    void settle_group(std::size_t g, Choice& choice);
    void rescan_row(std::int32_t row);
    void reevaluate_zeros(const ClusterTable& clusters, std::int32_t receiving, std::int32_t receiving_position);

    // Keys: the pair of the literal rule among those of the step's lowest
    // key, and its value.
    ClosestPair pair_of_lowest_key(const ClusterTable& clusters, const Choice& lowest);
    template <typename Visit>
    void visit_pairs_of_key(std::uint32_t key, Visit visit) const;
    double exact_value(const ClusterTable& clusters, std::int32_t j, std::int32_t k);
    void gather_tied(std::uint32_t key);
    void keep_tied(std::int32_t receiving, std::int32_t absorbed, std::int32_t receiving_position);

    const ProximityTriangle* triangle_ = nullptr;
    bool has_negative_zero_ = false;
    std::unique_ptr<Number[]> values_;

    std::vector<std::int32_t> alive_;       // ids of the current clusters, ascending
    std::vector<RowBest> rows_;             // by id
    std::vector<Group> groups_;             // by id / group_rows
    std::vector<char> stale_;               // by group: in stale_groups_
    std::vector<std::int32_t> stale_groups_;
    std::vector<double> merged_values_;     // one merge's: by position, the number with the merged cluster

    // Keys only.
    std::optional<RowDistances> distances_;
    DistanceKeys keys_{0.0};
    MergeValues merge_values_;
    PairValueCache exact_cache_{0};
    std::vector<std::uint32_t> version_;    // by id
    // Inexact keys: while tied_valid_, every current pair whose key is
    // tied_key_ (ids, lower first), kept through the merges while the
    // steps' lowest key stays there; the lowest key never falls.
    struct TiedPair {
        std::int32_t j;
        std::int32_t k;
    };
    std::vector<TiedPair> tied_;
    std::uint32_t tied_key_ = 0;
    bool tied_valid_ = false;
    std::int64_t steps_decided_by_text_ = 0;
};

}  // namespace grovelink

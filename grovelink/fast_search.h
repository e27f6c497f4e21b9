// The closest-pair search of the merge loop without evaluating every pair
// at every step. It chooses, step by step, the same pair and the same value,
// to the last bit, as evaluating the criterion for every pair of current
// clusters in search order would.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "closest_pair.h"
#include "clusters.h"
#include "criteria.h"
#include "cross_sums.h"
#include "proximities.h"

namespace grovelink {

// The pair table: for every pair of current clusters one number, from which
// the pair gets an interval that holds its criterion value; a step evaluates
// with the criterion only the pairs whose interval can hold the closest
// value. Why the result is the literal loop's, bit for bit, is set out in
// docs/speed.md ("The pair table"). What holds between any two steps:
//
//  - A cluster is known by its id, its lowest member minus one; a merge keeps
//    the receiving cluster's id, so ascending ids are the clusters'
//    positions and search order is the order of (lower id, higher id).
//  - For single and complete linkage pair_values_ holds, for ids j < k, at
//    the triangle position of (j, k), the criterion's value of the pair; for
//    the averaging methods cross_sums_ holds an approximate cross sum of
//    every pair of current clusters.
//  - The interval of a pair (interval_of) holds the criterion's value; it is
//    a point for single and complete linkage, for two single objects, and
//    where the distances make every sum exact (point_sums_).
//  - rows_[k] describes the pairs (j, k), j < k, as RowBest says.
// Width of the averaging methods' approximate sums (cross_sums.h): floats,
// their first choice, or doubles for narrower intervals (fewer exact
// evaluations) at twice the memory and for distances too large for float
// sums. Single and complete linkage always keep doubles: their values are exact.
enum class SumWidth { double_width, float_width };

class FastPairSearch {
public:
    // The search for a run over `object_count` objects, or none when the
    // distances are too large or not finite for the intervals to hold (the
    // literal loop then runs). Single and complete linkage take the
    // triangle's distances over as their pair values when they can do
    // without them otherwise, and leave `triangle` empty.
    static std::unique_ptr<PairSearch> create(ProximityTriangle& triangle, Linkage linkage, std::int32_t object_count,
                                              int threads = 1, SumWidth width = SumWidth::double_width);

    // Bytes a search over `object_count` objects takes at most. Single and
    // complete linkage need no array of pair values of their own unless
    // the distances may hold a -0.0, as a matrix's may; the averaging
    // methods keep their cross sums (CrossSums::bytes_for).
    static std::uint64_t bytes_for(std::int64_t object_count, Linkage linkage, bool may_hold_negative_zero,
                                   SumWidth width = SumWidth::double_width);
};

// The pair table with its numbers held as `Sum` (double or float).
template <typename Sum>
class PairTable final : public PairSearch {
public:
    ClosestPair closest_pair(const ClusterTable& clusters) override;
    void merged(const ClusterTable& clusters, const ClosestPair& pair) override;

    PairTable(ProximityTriangle& triangle, Linkage linkage, std::int32_t object_count, int threads);

    // Whether the distances allowed the intervals to be formed.
    bool usable() const { return finite_; }

private:
    static constexpr bool narrow = std::is_same_v<Sum, float>;

public:
private:
    // Where the exact criterion value of a pair must lie.
    struct Interval {
        double low;
        double high;
        bool exact() const { return low == high; }
    };

    // Of the pairs (partner, row) with partner < row, the one whose interval
    // starts lowest, the first partner among equal starts; partner -1 when
    // the row has no pair. No other pair of the row starts below next_low.
    //
    // When rest_partner is set, the other pairs are decided without looking
    // at them: among them (rest_partner, row) has the exact value
    // rest_value, and every other one starts at or above it, at it only
    // after rest_partner.
    //
    // A row whose best pair got worse is not searched again at once: until
    // it is needed it is unsettled, with `low` only a bound below all of its
    // pairs and `high` the upper end of one of them.
    struct RowBest {
        double low = 0.0;
        double high = 0.0;
        double next_low = std::numeric_limits<double>::infinity();
        double rest_value = 0.0;
        std::int32_t partner = -1;
        std::int32_t rest_partner = -1;
        bool settled = true;

        bool empty() const { return settled && partner < 0; }
        bool point() const { return settled && partner >= 0 && low == high; }
    };

    // The best and the second best pair of a row as its pairs come in
    // partner order: the lowest start, the first partner among equal starts.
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

    struct Candidate {
        double low;
        std::int32_t j;
        std::int32_t k;
    };

    // The best pair seen so far under the literal rule: the smallest value,
    // the first pair in search order among equal values.
    struct Choice {
        double value = 0.0;
        std::int32_t j = -1;
        std::int32_t k = -1;
        bool beats(double v, std::int32_t pj, std::int32_t pk) const {
            return j < 0 || v < value || (v == value && (pj < j || (pj == j && pk < k)));
        }
        void offer(double v, std::int32_t pj, std::int32_t pk) {
            if (beats(v, pj, pk)) *this = {v, pj, pk};
        }
    };

    struct CachedValue {
        double value;
        std::uint32_t first_version;
        std::uint32_t second_version;
    };

    bool keeps_exact_values() const { return linkage_ == Linkage::single || linkage_ == Linkage::complete; }
    Sum& stored(std::int32_t j, std::int32_t k);
    template <typename Visit>
    void scan_pair_values(std::int32_t row, Visit visit);
    Interval interval_of(std::int32_t j, std::int32_t k, double value) const {
        return keeps_exact_values() ? Interval{value, value} : approximate_interval(j, k, value);
    }
    Interval approximate_interval(std::int32_t j, std::int32_t k, double cross) const;
    double approximate_value(std::int64_t size_j, std::int64_t size_k, double within, double cross) const;

    void measure_distances();
    void tabulate_radius_factors();
    void scan_singleton_rows();
    void take_pair_values(ProximityTriangle& triangle, int threads);
    static RowBest row_from(const RowScan& scan);
    void rescan_row(std::int32_t row, double upper = -std::numeric_limits<double>::infinity(),
                    Choice* choice = nullptr);
    void offer_row(std::int32_t row, double upper, Choice& choice);
    void settle_evaluated(std::int32_t j, std::int32_t k, double value);
    template <typename Merge>
    void merge_pair_values(std::int32_t receiving, std::int32_t absorbed, const ClosestPair& pair, Merge merge);
    double merged_within(std::int32_t receiving, std::int32_t absorbed, double value) const;
    void reevaluate_zeros(const ClusterTable& clusters, std::int32_t receiving, std::int32_t receiving_position);
    void update_rows(std::int32_t receiving, std::int32_t absorbed, std::int32_t receiving_position);
    void update_row(std::int32_t row, std::int32_t receiving, std::int32_t absorbed, double low, double high);

    ClosestPair closest_exact_pair();
    std::int32_t position_of(std::int32_t id) const;
    double exact_value(const ClusterTable& clusters, std::int32_t j, std::int32_t k);
    double evaluate(const ClusterTable& clusters, std::int32_t first_position, std::int32_t second_position);
    double within_part(const ClusterTable& clusters, std::int32_t id, std::int32_t position);

    const ProximityTriangle& triangle_;
    LinkageCriterion criterion_;
    Linkage linkage_;
    std::int32_t object_count_;
    std::unique_ptr<Sum[]> pair_values_;  // see the invariants above
    std::unique_ptr<CrossSums<Sum>> cross_sums_;
    std::vector<double> row_values_;  // one row's cross sums, by position (averaging methods)

    std::vector<std::int32_t> alive_;  // ids of the current clusters, ascending
    std::vector<RowBest> rows_;        // by id
    std::vector<std::int32_t> size_;   // by id: member count
    std::vector<double> within_;       // by id: approximate within-sum (averaging methods)
    std::vector<std::optional<double>> within_part_;  // by id: average_within's exact part, once needed
    std::vector<std::uint32_t> version_;              // by id: merges the cluster has received
    std::unordered_map<std::uint64_t, CachedValue> exact_cache_;  // exact values by (j, k), while both versions hold
    std::vector<Candidate> candidates_;     // one step's pairs to evaluate
    std::vector<std::int32_t> unsettled_;  // one step's unsettled rows
    std::vector<double> merged_values_;     // one merge's: by position, the value with the merged cluster

    // What the distances allow the intervals to assume.
    bool nonnegative_ = true;
    bool exact_sums_ = false;
    bool point_sums_ = false;  // exact sums that make every value a point
    std::vector<double> radius_factor_;  // by member count of the pair
    bool has_negative_zero_ = false;
    bool finite_ = true;
    double largest_magnitude_ = 0.0;
};

}  // namespace grovelink

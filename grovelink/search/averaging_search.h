// The closest-pair search of the averaging linkages (AverageBetween,
// AverageWithin, MergedDispersion in averaging_methods.h): an approximate
// cross sum for every pair of current clusters gives each pair an interval
// that holds its criterion value, and a step evaluates with the criterion
// only the pairs whose interval can hold the closest value. docs/speed.md
// ("The pair table") sets out why the result is the literal loop's, bit for
// bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "search/closest_pair.h"
#include "linkage/clusters.h"
#include "search/cross_sums.h"
#include "search/pair_value_cache.h"
#include "input/proximities.h"
#include "input/row_distances.h"
#include "search/row_best.h"
#include "search/twin_pair_values.h"

namespace grovelink {

// What the distances allow the intervals to assume.
struct DistanceBounds {
    bool nonnegative = true;    // no distance below zero: a value bounds its own terms
    bool point_sums = false;    // every sum exact in any order, and so every value a point
    double largest_magnitude = 0.0;  // of the finite distances
    bool infinite = false;           // some distance is +infinity
};

// The search for linkage `Method` with its cross sums held as `Sum` (double
// or float), over the distances of `Distances`: the triangle, or
// RowDistances, which measures every distance it needs from the data rows
// with the loader's operations and so gets the triangle's bits (the
// search then holds no triangle). What holds between any two steps:
//
//  - rows_[k] is the RowBest of row k (row_best.h) for the intervals below.
//  - cross_ holds, for ids j < k, an approximate sum of the distances
//    between the members of clusters j and k; within_[id] an approximate
//    sum of those within cluster id.
//  - The interval of a pair (interval_of) holds the criterion's value. It
//    is a point for two single objects (their value is formed from the
//    distance by the criterion's own operations), where the distances
//    make every sum exact (bounds_.point_sums), for a pair whose sum holds
//    an infinite distance (its value is +infinity), and for two clusters
//    of twins (twin_values_).
//  - twin_class_[id] is the class of twins (twin_objects.h) that every
//    member of cluster id belongs to, or -1 when its members are of
//    several classes; twin_values_ holds criterion values of pairs of
//    clusters of twins by their classes and member counts.
//  - exact_cache_ holds criterion values of pairs whose clusters have not
//    merged since (version_ counts each cluster's merges).
//
// Every list the search works with is made at its largest when the search
// starts, so that the run allocates nothing once it has started.
template <typename Method, typename Sum, typename Distances = ProximityTriangle>
class AveragingSearch final : public PairSearch {
    static constexpr bool on_rows = std::is_same_v<Distances, RowDistances>;

public:
    // What the search is made from: the triangle, or the data rows.
    using Source = std::conditional_t<on_rows, DataRows, ProximityTriangle>;

    // The search over the `object_count` objects of the triangle or the
    // rows, or none when the distances are too large for the intervals to
    // hold, or NaN or -infinity (+infinity is allowed).
    // The source must stay as it is for the rest of the run. A step
    // gathers up to `candidate_batch` pairs to evaluate before it evaluates
    // those it has (0: the usual number, `candidate_batch_for`); the result
    // is the same for every batch, a test may make it small.
    static std::unique_ptr<PairSearch> create(const Source& source, std::int32_t object_count,
                                              int threads, std::size_t candidate_batch = 0,
                                              MergeValues merge_values = MergeValues::text_decided_allowed);

    // Pairs a step gathers for evaluation before it evaluates them: far
    // more than a step usually has, and a bounded amount of memory.
    static std::size_t candidate_batch_for(std::int32_t object_count);

    // Bytes a search over `object_count` objects takes at most.
    static std::uint64_t bytes_for(std::int64_t object_count);

    // The pair's value is the criterion's, to the last bit, except at a
    // step decided by text: there it is a double that prints as the
    // criterion's value prints, since nothing else of a run reads it.
    ClosestPair closest_pair(const ClusterTable& clusters) override;
    void merged(const ClusterTable& clusters, const ClosestPair& pair) override;

    // Steps so far whose pair's value was not evaluated (closest_pair).
    std::int64_t steps_decided_by_text() const { return steps_decided_by_text_; }

private:
    // The triangle itself, or the rows' distances, which the search owns.
    using HeldDistances = std::conditional_t<on_rows, RowDistances, const ProximityTriangle&>;

    AveragingSearch(HeldDistances distances, std::int32_t object_count,
                    const DistanceBounds& bounds, std::size_t candidate_batch, MergeValues merge_values,
                    std::vector<std::int32_t> twin_class, std::vector<RowBest> rows);

    static constexpr bool narrow = std::is_same_v<Sum, float>;

    // A pair whose interval reaches the step's bound, to be evaluated.
    struct Candidate {
        double low;
        std::int32_t j;
        std::int32_t k;
    };

    // Also fills `rows` (one per object) for every object alone.
    static std::optional<DistanceBounds> measure_distances(const Distances& distances, std::int32_t object_count,
                                                           int threads, std::vector<RowBest>& rows);
    Interval interval_of(std::int32_t j, std::int32_t k, double cross, bool distance_given = false);
    Interval radius_interval(std::int32_t merged, double value) const;
    Interval special_interval_of(std::int32_t j, std::int32_t k, double value);
    std::optional<double> twin_pair_value(std::int32_t j, std::int32_t k, bool evaluate);
    // Cluster `id` is made of twins of one class (a single object always is).
    bool of_one_class(std::int32_t id) const { return twin_class_[static_cast<std::size_t>(id)] >= 0; }
    double equal_terms_sum(std::int32_t twin_class, std::int64_t count);
    void tabulate_radius_factors();
    void form_merged_intervals(std::int32_t receiving, std::size_t receiving_position);
    void rescan_row(std::int32_t row, double upper = -std::numeric_limits<double>::infinity(),
                    Choice* choice = nullptr);
    void offer_row(std::int32_t row, double upper, Choice& choice);
    void evaluate_candidates(const ClusterTable& clusters, Choice& choice, bool last_batch);
    bool decide_by_text(Choice& choice);
    double merged_within(std::int32_t receiving, std::int32_t absorbed, double value) const;
    double exact_value(const ClusterTable& clusters, std::int32_t j, std::int32_t k);

    const HeldDistances distances_;
    const DistanceBounds bounds_;
    const std::int32_t object_count_;
    Method method_;
    CrossSums<Sum, Distances> cross_;

    std::vector<std::int32_t> alive_;   // ids of the current clusters, ascending
    std::vector<RowBest> rows_;         // by id
    std::vector<std::int32_t> size_;    // by id: member count
    std::vector<double> within_;        // by id: approximate within-sum
    std::vector<std::uint32_t> version_;  // by id: merges the cluster has received
    std::vector<double> radius_factor_;   // by member count of a pair: see interval_of
    PairValueCache exact_cache_;
    bool twins_ = false;                     // some class of twins has two members or more
    std::vector<std::int32_t> twin_class_;   // by id
    TwinPairValues twin_values_;
    // By class: the sum of the first `count` equal terms of the class's
    // within distance, from 0.0, as far as it has been needed.
    struct EqualTermsSum {
        std::int64_t count = 0;
        double sum = 0.0;
    };
    std::vector<EqualTermsSum> equal_terms_sums_;
    std::vector<double> class_term_;  // by class of two members or more: the distance between any two
    const ClusterTable* clusters_ = nullptr;  // the run's clusters, during a step or a merge
    std::size_t candidate_batch_;
    const bool text_decided_allowed_;
    std::int64_t steps_decided_by_text_ = 0;
    std::vector<Candidate> candidates_;   // pairs of one step to evaluate, at most a batch and a row
    std::vector<std::int32_t> unsettled_;  // one step's unsettled rows
    std::vector<double> merged_sums_;      // one merge's: by position, the cross sum with the merged cluster
    std::vector<Interval> merged_intervals_;  // one merge's: by position, the interval with the merged cluster
    std::vector<double> row_sums_;            // one row scan's: by position, the cross sum with the row
    std::vector<Interval> row_intervals_;     // one row scan's: by position, the interval with the row
};

}  // namespace grovelink

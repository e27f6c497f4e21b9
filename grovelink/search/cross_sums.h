// The approximate cross sums of the averaging methods: for every pair of
// current clusters the sum of the distances between their members, added
// up from the parts in the order the merges came. Only pairs with a cluster
// of two or more members are stored; the sum of two single objects is their
// distance, which the triangle holds already (read as a stored sum would
// be: from +0.0, rounded to the width of the sums). Why the storage stays within
// its bound is set out in docs/speed.md ("Where the cross sums are kept").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "input/proximities.h"
#include "input/row_distances.h"

namespace grovelink {

// What holds between any two merges:
//
//  - Every current cluster has a slot; slots ascend with the ids, and
//    since clusters only ever disappear they keep doing so between
//    compactions. Slots are handed out anew, 0, 1, 2, ... in id order, at
//    each compaction.
//  - Every current cluster of two or more members owns a row of
//    `capacity_` sums in the pool. At the slot of every current single
//    object, and of every current cluster of two or more with a lower id
//    than the owner, the row holds the sum of the pair (owner, x): a pair of
//    two such clusters lies in the row of the higher id. Other entries
//    mean nothing.
//  - With k rows owned, k * capacity_ <= budget_: at most `row_limit_` rows
//    exist at this capacity, those not owned are in free_rows_.
//
// The distances of single objects come from `Distances`: the triangle, or
// RowDistances, which measures them from the rows when they are needed.
template <typename Sum, typename Distances = ProximityTriangle>
class CrossSums {
public:
    // The cross sums of every pair of the `object_count` single objects: their distances
    // (a -0.0 enters as +0.0). Nothing is computed before the first merge.
    // The distances must outlive the sums.
    CrossSums(const Distances& distances, std::int32_t object_count);
    // The same with room for `budget` sums in the rows instead of the usual
    // room (never less than the object count squared over four, which is
    // always enough), so that tests can make compactions frequent.
    CrossSums(const Distances& distances, std::int32_t object_count, std::int64_t budget);

    // The approximate cross sum of current clusters j < k (ids).
    double value(std::int32_t j, std::int32_t k) const;

    // Calls visit(partner, cross sum) for every current cluster partner < row, in ascending order;
    // `alive` holds the ids of the current clusters, ascending. For two single objects the sum
    // is their distance as a double (0.0 + d), not rounded to Sum: a float may not hold it.
    template <typename Visit>
    void scan_row(std::int32_t row, const std::vector<std::int32_t>& alive, Visit visit) const;

    // Cluster `absorbed` has merged into `receiving` (receiving < absorbed); `alive` no longer holds
    // `absorbed`, and `receiving` stands at `receiving_position` in it. Stores the sum of every current
    // cluster x with the merged one, (x, receiving) + (x, absorbed) added in double and stored as Sum, and
    // writes it to merged[p] for every position p of `alive` (merged is resized to alive.size(); the entry
    // at receiving_position is unspecified).
    void merge(std::int32_t receiving, std::int32_t absorbed, const std::vector<std::int32_t>& alive,
               std::int32_t receiving_position, std::vector<double>& merged);

    // Bytes it takes at most over `object_count` objects.
    static std::uint64_t bytes_for(std::int64_t object_count);

    // Sums the rows may hold in all over `object_count` objects.
    static std::int64_t budget_for(std::int64_t object_count);

    // Has the system back the whole pool now, on up to `threads` threads, so that its clearing of
    // fresh pages is shared out and done before the steps, which run on one thread. One thread
    // leaves the pool to the merges, which touch it as the rows reach it.
    void back_pool(int threads);

    // Times the rows were packed anew so far.
    std::int32_t compactions() const { return compactions_; }

private:
    static constexpr bool on_rows = !std::is_same_v<Distances, ProximityTriangle>;

    // The row of cluster `id`, or none for a single object.
    const Sum* row_of(std::int32_t id) const {
        const std::int32_t row = row_index_[static_cast<std::size_t>(id)];
        return row < 0 ? nullptr : pool_.get() + static_cast<std::size_t>(row) * capacity_;
    }
    Sum* row_of(std::int32_t id) {
        const std::int32_t row = row_index_[static_cast<std::size_t>(id)];
        return row < 0 ? nullptr : pool_.get() + static_cast<std::size_t>(row) * capacity_;
    }
    std::size_t slot(std::int32_t id) const { return static_cast<std::size_t>(slot_[static_cast<std::size_t>(id)]); }
    // The sum of two single objects with distance `distance`: it starts at
    // +0.0 and is held as Sum, like every stored sum.
    static double single_sum(double distance) { return static_cast<double>(static_cast<Sum>(0.0 + distance)); }
    // The sum of single objects j != k (ids).
    double distance_sum(std::int32_t j, std::int32_t k) const;
    // Where the distances of a single object to single object `id` lie: at
    // `id` in the triangle's row, at its place among those measured from
    // the rows.
    std::size_t single_place(std::int32_t id) const {
        if constexpr (on_rows) return singles_.place(id);
        else return static_cast<std::size_t>(id);
    }
    // The triangle's numbers, where the distances lie in one.
    const double* triangle_numbers() const {
        if constexpr (on_rows) return nullptr;
        else return distances_.distances.get();
    }
    template <bool receiving_has_row, bool absorbed_has_row>
    void add_parts(std::int32_t receiving, std::int32_t absorbed, const std::vector<std::int32_t>& alive,
                   std::size_t receiving_position, Sum* target, double* merged);
    void set_capacity(std::size_t capacity, std::int32_t rows_owned);
    std::int32_t take_row();
    void compact(const std::vector<std::int32_t>& alive);

    const Distances& distances_;
    std::int32_t object_count_;
    std::int64_t budget_;                    // sums the pool holds
    std::unique_ptr<Sum[]> pool_;            // the rows, capacity_ sums each
    std::size_t capacity_ = 0;               // sums per row: the slots handed out at the last compaction
    std::int32_t row_limit_ = 0;             // rows the pool holds at this capacity
    std::int32_t rows_owned_ = 0;            // rows that clusters own
    std::vector<std::int32_t> slot_;         // by id
    std::vector<std::int32_t> row_index_;    // by id: its row in the pool, -1 for a single object
    std::vector<std::int32_t> free_rows_;    // rows below row_limit_ that no cluster owns
    std::vector<std::int64_t> owned_rows_;   // a compaction's rows, (row << 32) | id
    std::vector<Sum> spare_row_;             // a merged row that waits for a compaction
    // Measured from the rows: the objects alone, and a single object's
    // distances to them (one for a row scan and each part of a merge).
    struct NoSingles {
        explicit NoSingles(const Distances&) {}
    };
    std::conditional_t<on_rows, SingleObjectDistances, NoSingles> singles_;
    mutable std::vector<double> scan_distances_;
    std::vector<double> receiving_distances_;
    std::vector<double> absorbed_distances_;
    std::int32_t compactions_ = 0;
};

template <typename Sum, typename Distances>
inline double CrossSums<Sum, Distances>::distance_sum(std::int32_t j, std::int32_t k) const {
    return single_sum(distances_.distance(j, k));
}

template <typename Sum, typename Distances>
template <typename Visit>
void CrossSums<Sum, Distances>::scan_row(std::int32_t row, const std::vector<std::int32_t>& alive, Visit visit) const {
    if (const Sum* own = row_of(row)) {
        for (const std::int32_t partner : alive) {
            if (partner >= row) break;
            visit(partner, static_cast<double>(own[slot(partner)]));
        }
        return;
    }
    // A single object: its sums with other single objects lie side by side
    // in the triangle (or are measured from the rows), those with clusters
    // in the clusters' rows.
    const double* distances;
    if constexpr (on_rows) {
        singles_.fill(row, scan_distances_.data());
        distances = scan_distances_.data();
    } else {
        distances = lower_row(distances_, row, nullptr);
    }
    if (rows_owned_ == 0) {
        for (const std::int32_t partner : alive) {
            if (partner >= row) break;
            visit(partner, 0.0 + distances[single_place(partner)]);
        }
        return;
    }
    const std::size_t column = slot(row);
    const std::size_t count = alive.size();
    // Reading ahead keeps many of the scattered reads under way at once.
    constexpr std::size_t read_ahead = 24;
    for (std::size_t p = 0; p < count; ++p) {
        const std::int32_t partner = alive[p];
        if (partner >= row) break;
        if (p + read_ahead < count) {
            if (const Sum* ahead = row_of(alive[p + read_ahead])) __builtin_prefetch(ahead + column, 0);
        }
        const Sum* partner_row = row_of(partner);
        visit(partner, partner_row ? static_cast<double>(partner_row[column]) : 0.0 + distances[single_place(partner)]);
    }
}

extern template class CrossSums<double>;
extern template class CrossSums<float>;
extern template class CrossSums<double, RowDistances>;
extern template class CrossSums<float, RowDistances>;

}  // namespace grovelink

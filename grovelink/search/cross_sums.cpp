#include "search/cross_sums.h"

#include <algorithm>

#include "platform/large_pages.h"
#include "platform/worker_threads.h"

namespace grovelink {
namespace {

// The rows never need more than a quarter of the object count squared
// (docs/speed.md); a fifth more than that keeps compactions few. The extra
// room stops growing at 32 MiB (about 13,000 objects for floats), which
// keeps the whole search with floats within a quarter of the triangle and
// 64 MiB, with room for its tables by object.
constexpr std::int64_t extra_room_bytes = std::int64_t{32} << 20;

std::int64_t least_budget(std::int64_t object_count) { return object_count * object_count / 4; }

}  // namespace

template <typename Sum, typename Distances>
std::int64_t CrossSums<Sum, Distances>::budget_for(std::int64_t object_count) {
    const std::int64_t least = least_budget(std::max<std::int64_t>(object_count, 0));
    const std::int64_t extra = std::min<std::int64_t>(least / 5, extra_room_bytes / static_cast<std::int64_t>(sizeof(Sum)));
    return least + extra;
}

template <typename Sum, typename Distances>
std::uint64_t CrossSums<Sum, Distances>::bytes_for(std::int64_t object_count) {
    const auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(object_count, 0));
    const auto pool = static_cast<std::uint64_t>(budget_for(object_count)) * sizeof(Sum);
    // A slot and a row index per object and the spare row; at most n / 2
    // rows, each with an entry in the free list and one in a compaction's list.
    const std::uint64_t per_object = (2 * sizeof(std::int32_t) + sizeof(Sum)) * n;
    const std::uint64_t per_row = (sizeof(std::int32_t) + sizeof(std::int64_t)) * (n / 2 + 1);
    return pool + per_object + per_row + sizeof(CrossSums);
}

template <typename Sum, typename Distances>
CrossSums<Sum, Distances>::CrossSums(const Distances& distances, std::int32_t object_count)
    : CrossSums(distances, object_count, budget_for(object_count)) {}

// Nothing is computed before the first merge: the sums of single objects
// are read from the triangle, and the rows are filled by the merges on the
// caller's thread: there is no work to share out among threads.
template <typename Sum, typename Distances>
CrossSums<Sum, Distances>::CrossSums(const Distances& distances, std::int32_t object_count, std::int64_t budget)
    : distances_(distances),
      object_count_(object_count),
      budget_(std::max(budget, least_budget(object_count))),
      pool_(new Sum[static_cast<std::size_t>(budget_)]),
      slot_(static_cast<std::size_t>(object_count)),
      row_index_(static_cast<std::size_t>(object_count), -1),
      singles_(distances),
      scan_distances_(scratch_size(distances)),
      receiving_distances_(scratch_size(distances)),
      absorbed_distances_(scratch_size(distances)) {
    // The pool is not touched here: back_pool does it on several threads;
    // on one, the system backs only the part the rows reach.
    prefer_large_pages(pool_.get(), static_cast<std::size_t>(budget_) * sizeof(Sum));
    for (std::int32_t id = 0; id < object_count; ++id) slot_[static_cast<std::size_t>(id)] = id;
    // At most half the objects can be clusters of two or more, each with a
    // row: the lists of rows get that room now, so that no merge allocates.
    const auto most_rows = static_cast<std::size_t>(std::max(object_count, 0) / 2) + 1;
    free_rows_.reserve(most_rows);
    owned_rows_.reserve(most_rows);
    set_capacity(static_cast<std::size_t>(object_count), 0);
}

// One write a page of 4 KiB, in pieces of 2 MiB (a large page each where
// the system gives them): a page is cleared by the thread that first
// writes to it. The zeros written stand for nothing: an entry of the pool
// means something only once a merge has stored a sum in it.
template <typename Sum, typename Distances>
void CrossSums<Sum, Distances>::back_pool(int threads) {
    if (threads <= 1) return;
    constexpr std::size_t piece_bytes = std::size_t{1} << 21;
    constexpr std::size_t page_sums = 4096 / sizeof(Sum);
    constexpr std::size_t piece_sums = piece_bytes / sizeof(Sum);
    const auto sums = static_cast<std::size_t>(budget_);
    Sum* const pool = pool_.get();
    const auto pieces = static_cast<std::int64_t>((sums + piece_sums - 1) / piece_sums);
    run_pieces(threads, pieces, [pool, sums](std::int64_t piece) {
        const std::size_t begin = static_cast<std::size_t>(piece) * piece_sums;
        const std::size_t end = std::min(sums, begin + piece_sums);
        for (std::size_t at = begin; at < end; at += page_sums) pool[at] = Sum{};
    });
}

// The row of k holds its sum with every lower cluster; a single object k
// has its sum with a cluster in the cluster's row.
template <typename Sum, typename Distances>
double CrossSums<Sum, Distances>::value(std::int32_t j, std::int32_t k) const {
    if (const Sum* row = row_of(k)) return static_cast<double>(row[slot(j)]);
    if (const Sum* row = row_of(j)) return static_cast<double>(row[slot(k)]);
    return distance_sum(j, k);
}

// The merged cluster keeps the receiving cluster's row, else takes the
// absorbed one's, which holds every entry the merged row needs (the
// clusters below the receiving one are below the absorbed one), else a
// free row. With none free, the pass writes to a spare row, the rows are
// packed anew after it, and the new row is filled from `merged`.
template <typename Sum, typename Distances>
void CrossSums<Sum, Distances>::merge(std::int32_t receiving, std::int32_t absorbed, const std::vector<std::int32_t>& alive,
                           std::int32_t receiving_position, std::vector<double>& merged) {
    const auto r = static_cast<std::size_t>(receiving);
    const auto a = static_cast<std::size_t>(absorbed);
    const bool receiving_has_row = row_index_[r] >= 0;
    const bool absorbed_has_row = row_index_[a] >= 0;
    std::int32_t merged_row = row_index_[receiving_has_row ? r : a];
    if (merged_row < 0 && !free_rows_.empty()) merged_row = take_row();
    Sum* target = merged_row < 0 ? spare_row_.data() : pool_.get() + static_cast<std::size_t>(merged_row) * capacity_;

    merged.resize(alive.size());
    const auto position = static_cast<std::size_t>(receiving_position);
    if (receiving_has_row) {
        if (absorbed_has_row) add_parts<true, true>(receiving, absorbed, alive, position, target, merged.data());
        else add_parts<true, false>(receiving, absorbed, alive, position, target, merged.data());
    } else {
        if (absorbed_has_row) add_parts<false, true>(receiving, absorbed, alive, position, target, merged.data());
        else add_parts<false, false>(receiving, absorbed, alive, position, target, merged.data());
    }
    merged[position] = 0.0;
    if constexpr (on_rows) singles_.merged(receiving, absorbed);

    if (receiving_has_row && absorbed_has_row) free_rows_.push_back(row_index_[a]);
    row_index_[a] = -1;
    rows_owned_ = row_limit_ - static_cast<std::int32_t>(free_rows_.size());
    if (merged_row >= 0) {
        row_index_[r] = merged_row;
        return;
    }
    // After the compaction the slots are the positions in `alive`, and there
    // is room for one more row.
    compact(alive);
    row_index_[r] = take_row();
    rows_owned_ = row_limit_ - static_cast<std::int32_t>(free_rows_.size());
    Sum* row = row_of(receiving);
    for (std::size_t p = 0; p < alive.size(); ++p) {
        if (p != position) row[p] = static_cast<Sum>(merged[p]);
    }
}

// One pass over the current clusters, in three stretches: below the
// receiving cluster, between it and the absorbed one, and above both. In
// each the place of a sum depends only on whether x has a row of its own:
// the pair (c, x) lies in x's row when x has one and c is a single object
// or lies below x, else in c's row, else (two single objects) in the
// triangle. Each new sum goes to x's row when x has one above the
// receiving cluster, else to the merged row. Every entry is read before it
// is written; only the entries of rows of other clusters and of the
// triangle's columns lie apart from one another, and those are asked for
// ahead. (The prefetches stay in the loops: a helper holding nothing but
// prefetches counts as free of effects, and the compiler may drop its call.)
template <typename Sum, typename Distances>
template <bool receiving_has_row, bool absorbed_has_row>
void CrossSums<Sum, Distances>::add_parts(std::int32_t receiving, std::int32_t absorbed, const std::vector<std::int32_t>& alive,
                               std::size_t receiving_position, Sum* target, double* merged) {
    const std::int32_t* ids = alive.data();
    const std::size_t count = alive.size();
    const auto above_absorbed = static_cast<std::size_t>(
        std::upper_bound(alive.begin() + static_cast<std::ptrdiff_t>(receiving_position), alive.end(), absorbed) -
        alive.begin());
    Sum* const pool = pool_.get();
    const std::size_t capacity = capacity_;
    const std::int32_t* row_index = row_index_.data();
    const std::int32_t* slots = slot_.data();
    // From the triangle: the rows of the parts (their sums with lower
    // objects) and the columns (with higher ones). Measured from the rows:
    // each part's distances to every object.
    const double* const distances = triangle_numbers();
    const auto r = static_cast<std::size_t>(receiving);
    const auto a = static_cast<std::size_t>(absorbed);
    const std::size_t r_slot = slot(receiving);
    const std::size_t a_slot = slot(absorbed);
    const Sum* r_row = receiving_has_row ? pool + static_cast<std::size_t>(row_index[r]) * capacity : nullptr;
    const Sum* a_row = absorbed_has_row ? pool + static_cast<std::size_t>(row_index[a]) * capacity : nullptr;
    const double* r_distances = on_rows ? receiving_distances_.data() : distances + triangle_size(receiving);
    const double* a_distances = on_rows ? absorbed_distances_.data() : distances + triangle_size(absorbed);
    if constexpr (on_rows) {
        if (!receiving_has_row) singles_.fill(receiving, receiving_distances_.data());
        if (!absorbed_has_row) singles_.fill(absorbed, absorbed_distances_.data());
    }
    // The distance of a part to single object x: at x in the part's row of
    // the triangle (x below the part), or at x's place among those measured.
    const auto r_distance = [&](std::int32_t x) { return r_distances[single_place(x)]; };
    const auto a_distance = [&](std::int32_t x) { return a_distances[single_place(x)]; };
    const auto row_of_id = [&](std::int32_t x) -> Sum* {
        const std::int32_t row = row_index[x];
        return row < 0 ? nullptr : pool + static_cast<std::size_t>(row) * capacity;
    };
    constexpr std::size_t read_ahead = 32;

    // Below the receiving cluster: the sums lie in the parts' rows, or in
    // the rows of x, or side by side in the triangle's rows of the parts.
    for (std::size_t p = 0; p < receiving_position; ++p) {
        const std::int32_t x = ids[p];
        const std::size_t x_slot = static_cast<std::size_t>(slots[x]);
        Sum* x_row = row_of_id(x);
        if constexpr (!receiving_has_row || !absorbed_has_row) {
            if (p + read_ahead < receiving_position) {
                if (const Sum* ahead = row_of_id(ids[p + read_ahead])) {
                    __builtin_prefetch(ahead + (receiving_has_row ? a_slot : r_slot), 0);
                    if constexpr (!receiving_has_row && !absorbed_has_row) __builtin_prefetch(ahead + a_slot, 0);
                }
            }
        }
        double with_r;
        if constexpr (receiving_has_row) with_r = static_cast<double>(r_row[x_slot]);
        else with_r = x_row ? static_cast<double>(x_row[r_slot]) : single_sum(r_distance(x));
        double with_a;
        if constexpr (absorbed_has_row) with_a = static_cast<double>(a_row[x_slot]);
        else with_a = x_row ? static_cast<double>(x_row[a_slot]) : single_sum(a_distance(x));
        const Sum sum = static_cast<Sum>(with_r + with_a);
        merged[p] = static_cast<double>(sum);
        target[x_slot] = sum;
    }

    // Between the two: (x, receiving) lies in x's row or in the triangle's
    // column of the receiving cluster, (x, absorbed) side by side.
    for (std::size_t p = receiving_position + 1; p < above_absorbed; ++p) {
        if (p + read_ahead < above_absorbed) {
            const std::int32_t ahead = ids[p + read_ahead];
            if (const Sum* ahead_row = row_of_id(ahead)) {
                __builtin_prefetch(ahead_row + r_slot, 1);
                if constexpr (!absorbed_has_row) __builtin_prefetch(ahead_row + a_slot, 0);
            } else if constexpr (!receiving_has_row && !on_rows) {
                __builtin_prefetch(distances + triangle_size(ahead) + r, 0);
            }
        }
        const std::int32_t x = ids[p];
        const std::size_t x_slot = static_cast<std::size_t>(slots[x]);
        Sum* x_row = row_of_id(x);
        double with_r;
        if (x_row) with_r = static_cast<double>(x_row[r_slot]);
        else if constexpr (receiving_has_row) with_r = static_cast<double>(r_row[x_slot]);
        else if constexpr (on_rows) with_r = single_sum(r_distance(x));
        else with_r = single_sum(distances[static_cast<std::size_t>(triangle_size(x)) + r]);
        double with_a;
        if constexpr (absorbed_has_row) with_a = static_cast<double>(a_row[x_slot]);
        else with_a = x_row ? static_cast<double>(x_row[a_slot]) : single_sum(a_distance(x));
        const Sum sum = static_cast<Sum>(with_r + with_a);
        merged[p] = static_cast<double>(sum);
        if (x_row) x_row[r_slot] = sum;
        else target[x_slot] = sum;
    }

    // Above both: each pair lies in x's row, or in the parts' rows, or in the
    // triangle's row of x.
    for (std::size_t p = above_absorbed; p < count; ++p) {
        if (p + read_ahead < count) {
            const std::int32_t ahead = ids[p + read_ahead];
            if (const Sum* ahead_row = row_of_id(ahead)) {
                __builtin_prefetch(ahead_row + r_slot, 1);
                __builtin_prefetch(ahead_row + a_slot, 0);
            } else if constexpr ((!receiving_has_row || !absorbed_has_row) && !on_rows) {
                const double* ahead_distances = distances + triangle_size(ahead);
                if constexpr (!receiving_has_row) __builtin_prefetch(ahead_distances + r, 0);
                if constexpr (!absorbed_has_row) __builtin_prefetch(ahead_distances + a, 0);
            }
        }
        const std::int32_t x = ids[p];
        const std::size_t x_slot = static_cast<std::size_t>(slots[x]);
        Sum* x_row = row_of_id(x);
        double with_r;
        double with_a;
        if (x_row) {
            with_r = static_cast<double>(x_row[r_slot]);
            with_a = static_cast<double>(x_row[a_slot]);
        } else if constexpr (on_rows) {
            if constexpr (receiving_has_row) with_r = static_cast<double>(r_row[x_slot]);
            else with_r = single_sum(r_distance(x));
            if constexpr (absorbed_has_row) with_a = static_cast<double>(a_row[x_slot]);
            else with_a = single_sum(a_distance(x));
        } else {
            const double* x_distances = distances + triangle_size(x);
            if constexpr (receiving_has_row) with_r = static_cast<double>(r_row[x_slot]);
            else with_r = single_sum(x_distances[r]);
            if constexpr (absorbed_has_row) with_a = static_cast<double>(a_row[x_slot]);
            else with_a = single_sum(x_distances[a]);
        }
        const Sum sum = static_cast<Sum>(with_r + with_a);
        merged[p] = static_cast<double>(sum);
        if (x_row) x_row[r_slot] = sum;
        else target[x_slot] = sum;
    }
}

template <typename Sum, typename Distances>
void CrossSums<Sum, Distances>::set_capacity(std::size_t capacity, std::int32_t rows_owned) {
    capacity_ = capacity;
    spare_row_.resize(capacity);
    // No more than half the objects can be clusters of two or more.
    const std::int64_t fitting = capacity == 0 ? 0 : budget_ / static_cast<std::int64_t>(capacity);
    row_limit_ = static_cast<std::int32_t>(std::min<std::int64_t>(fitting, object_count_ / 2));
    free_rows_.clear();
    for (std::int32_t row = row_limit_ - 1; row >= rows_owned; --row) free_rows_.push_back(row);
}

template <typename Sum, typename Distances>
std::int32_t CrossSums<Sum, Distances>::take_row() {
    const std::int32_t row = free_rows_.back();
    free_rows_.pop_back();
    return row;
}

// New slots 0, 1, 2, ... for the current clusters in id order, and every
// row shrunk to as many sums, packed from the start of the pool in the
// order the rows lay. Packing in place is safe: a row never moves up, and
// within a row the sum for position p comes from a slot at or above p, so
// every entry is read before anything is written over it.
template <typename Sum, typename Distances>
void CrossSums<Sum, Distances>::compact(const std::vector<std::int32_t>& alive) {
    owned_rows_.clear();
    for (const std::int32_t id : alive) {
        const std::int32_t row = row_index_[static_cast<std::size_t>(id)];
        if (row >= 0) owned_rows_.push_back((static_cast<std::int64_t>(row) << 32) | id);
    }
    std::sort(owned_rows_.begin(), owned_rows_.end());
    const std::size_t capacity = alive.size();
    Sum* pool = pool_.get();
    for (std::size_t packed = 0; packed < owned_rows_.size(); ++packed) {
        const auto old_row = static_cast<std::size_t>(owned_rows_[packed] >> 32);
        const auto id = static_cast<std::int32_t>(owned_rows_[packed] & 0xffffffff);
        const Sum* from = pool + old_row * capacity_;
        Sum* to = pool + packed * capacity;
        for (std::size_t p = 0; p < capacity; ++p) to[p] = from[slot(alive[p])];
        row_index_[static_cast<std::size_t>(id)] = static_cast<std::int32_t>(packed);
    }
    for (std::size_t p = 0; p < capacity; ++p) slot_[static_cast<std::size_t>(alive[p])] = static_cast<std::int32_t>(p);
    set_capacity(capacity, static_cast<std::int32_t>(owned_rows_.size()));
    ++compactions_;
}

template class CrossSums<double>;
template class CrossSums<float>;
template class CrossSums<double, RowDistances>;
template class CrossSums<float, RowDistances>;

}  // namespace grovelink

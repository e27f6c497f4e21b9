#include "cross_sums.h"

#include <algorithm>

#include "large_pages.h"

namespace grovelink {
namespace {

// The rows never need more than a quarter of the object count squared
// (docs/speed.md); a fifth more than that keeps compactions few. Above
// 10,000 objects the extra room stops growing at 48 MiB, which keeps the
// sums held as floats within a quarter of the triangle and 64 MiB.
constexpr std::int64_t extra_room_bytes = std::int64_t{48} << 20;

std::int64_t least_budget(std::int64_t object_count) { return object_count * object_count / 4; }

}  // namespace

template <typename Sum>
std::int64_t CrossSums<Sum>::budget_for(std::int64_t object_count) {
    const std::int64_t least = least_budget(std::max<std::int64_t>(object_count, 0));
    const std::int64_t extra = std::min<std::int64_t>(least / 5, extra_room_bytes / static_cast<std::int64_t>(sizeof(Sum)));
    return least + extra;
}

template <typename Sum>
std::uint64_t CrossSums<Sum>::bytes_for(std::int64_t object_count) {
    const auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(object_count, 0));
    const auto pool = static_cast<std::uint64_t>(budget_for(object_count)) * sizeof(Sum);
    // A slot and a row index per object; at most n / 2 rows, each with an
    // entry in the free list and one in a compaction's list.
    const std::uint64_t per_object = 2 * sizeof(std::int32_t) * n;
    const std::uint64_t per_row = (sizeof(std::int32_t) + sizeof(std::int64_t)) * (n / 2 + 1);
    return pool + per_object + per_row + sizeof(CrossSums);
}

template <typename Sum>
CrossSums<Sum>::CrossSums(const ProximityTriangle& triangle, std::int32_t object_count, int threads)
    : CrossSums(triangle, object_count, threads, budget_for(object_count)) {}

// Nothing is computed before the first merge: the sums of single objects
// are read from the triangle, and the rows are filled by the merges on the
// caller's thread, so there is no work to share among `threads`.
template <typename Sum>
CrossSums<Sum>::CrossSums(const ProximityTriangle& triangle, std::int32_t object_count, int /*threads*/,
                          std::int64_t budget)
    : distances_(triangle.distances.get()),
      object_count_(object_count),
      budget_(std::max(budget, least_budget(object_count))),
      pool_(new Sum[static_cast<std::size_t>(budget_)]),
      slot_(static_cast<std::size_t>(object_count)),
      row_index_(static_cast<std::size_t>(object_count), -1) {
    // The pool is not touched here: the system backs only the part the rows reach.
    prefer_large_pages(pool_.get(), static_cast<std::size_t>(budget_) * sizeof(Sum));
    for (std::int32_t id = 0; id < object_count; ++id) slot_[static_cast<std::size_t>(id)] = id;
    set_capacity(static_cast<std::size_t>(object_count), 0);
}

template <typename Sum>
double CrossSums<Sum>::value(std::int32_t j, std::int32_t k) const {
    if (const Sum* row = row_of(k)) return static_cast<double>(row[slot(j)]);
    if (const Sum* row = row_of(j)) return static_cast<double>(row[slot(k)]);
    return distance_sum(j, k);
}

template <typename Sum>
void CrossSums<Sum>::prefetch_sum(std::int32_t c, const Sum* c_row, std::int32_t x, const Sum* x_row) const {
    if (c_row) return;  // read in slot order: the hardware sees it coming
    if (x_row) __builtin_prefetch(x_row + slot(c), 1);
    else if (x > c) __builtin_prefetch(distances_ + triangle_size(x) + c, 0);
}

// One pass over the current clusters reads the two sums of each with the
// parts and writes the new one to the merged cluster's row and to the
// cluster's own row, if it has one. Where the merged cluster needs a new row
// and the pool has none free at this capacity, the rows are packed anew
// after the pass and the new row is filled from `merged`.
template <typename Sum>
void CrossSums<Sum>::merge(std::int32_t receiving, std::int32_t absorbed, const std::vector<std::int32_t>& alive,
                           std::int32_t receiving_position, std::vector<double>& merged) {
    const std::size_t count = alive.size();
    merged.resize(count);
    const auto r = static_cast<std::size_t>(receiving);
    const auto a = static_cast<std::size_t>(absorbed);
    const Sum* receiving_row = row_of(receiving);
    const Sum* absorbed_row = row_of(absorbed);
    // The merged cluster keeps the receiving cluster's row, else takes the
    // absorbed one's; each entry is read before it is written.
    std::int32_t merged_row = row_index_[receiving_row ? r : a];
    if (merged_row < 0 && !free_rows_.empty()) merged_row = take_row();
    Sum* target = merged_row < 0 ? nullptr : pool_.get() + static_cast<std::size_t>(merged_row) * capacity_;

    const std::size_t receiving_slot = slot(receiving);
    const std::int32_t* ids = alive.data();
    const auto skipped = static_cast<std::size_t>(receiving_position);
    // Reading ahead keeps many of the scattered reads and writes under way at once.
    constexpr std::size_t read_ahead = 32;
    for (std::size_t p = 0; p < count; ++p) {
        if (p + read_ahead < count) {
            const std::int32_t ahead = ids[p + read_ahead];
            const Sum* ahead_row = row_of(ahead);
            prefetch_sum(receiving, receiving_row, ahead, ahead_row);
            prefetch_sum(absorbed, absorbed_row, ahead, ahead_row);
        }
        if (p == skipped) continue;
        const std::int32_t x = ids[p];
        Sum* x_row = row_of(x);
        const Sum sum = static_cast<Sum>(sum_with(receiving, receiving_row, x, x_row) +
                                         sum_with(absorbed, absorbed_row, x, x_row));
        merged[p] = static_cast<double>(sum);
        if (target) target[slot(x)] = sum;
        if (x_row) x_row[receiving_slot] = sum;
    }
    merged[skipped] = 0.0;

    if (receiving_row && absorbed_row) free_rows_.push_back(row_index_[a]);
    row_index_[a] = -1;
    if (merged_row >= 0) {
        row_index_[r] = merged_row;
        return;
    }
    // Two single objects merged and no row is free: after the compaction
    // the slots are the positions in `alive`, and there is room for one more row.
    compact(alive);
    row_index_[r] = take_row();
    Sum* row = row_of(receiving);
    for (std::size_t p = 0; p < count; ++p) {
        if (p != skipped) row[p] = static_cast<Sum>(merged[p]);
    }
}

template <typename Sum>
void CrossSums<Sum>::set_capacity(std::size_t capacity, std::int32_t rows_owned) {
    capacity_ = capacity;
    // No more than half the objects can be clusters of two or more.
    const std::int64_t fitting = capacity == 0 ? 0 : budget_ / static_cast<std::int64_t>(capacity);
    row_limit_ = static_cast<std::int32_t>(std::min<std::int64_t>(fitting, object_count_ / 2));
    free_rows_.clear();
    for (std::int32_t row = row_limit_ - 1; row >= rows_owned; --row) free_rows_.push_back(row);
}

template <typename Sum>
std::int32_t CrossSums<Sum>::take_row() {
    const std::int32_t row = free_rows_.back();
    free_rows_.pop_back();
    return row;
}

// New slots 0, 1, 2, ... for the current clusters in id order, and every
// row shrunk to as many sums, packed from the start of the pool in the
// order the rows lay. Packing in place is safe: a row never moves up, and
// within a row the sum for position p comes from a slot at or above p, so
// every entry is read before anything is written over it.
template <typename Sum>
void CrossSums<Sum>::compact(const std::vector<std::int32_t>& alive) {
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

}  // namespace grovelink

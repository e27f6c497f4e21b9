/*
 * Keeps criterion values in one open-addressed table with linear probing, allocated once with more
 * than twice as many slots as its entry limit. Nothing is ever removed singly: the table empties
 * only as a whole, through clear.
 */
#include "search/pair_value_cache.h"

#include <algorithm>

#include "search/fixed_tables.h"

namespace grovelink {

PairValueCache::PairValueCache(std::size_t most_entries)
    : most_entries_(most_entries),
      slot_count_(slot_count_for(most_entries)),
      slots_(new Slot[slot_count_]) {
    // Every slot starts with empty_key, the mark that ends a probe.
    clear();
}

std::uint64_t PairValueCache::bytes_for(std::size_t most_entries) {
    return static_cast<std::uint64_t>(slot_count_for(most_entries)) * sizeof(Slot);
}

void PairValueCache::clear() {
    std::fill(slots_.get(), slots_.get() + slot_count_, Slot{empty_key, 0.0, 0, 0});
    size_ = 0;
}

std::size_t PairValueCache::slot_of(std::uint64_t key) const {
    // The multiplication mixes the packed key, so the upper half that first_slot reads depends on
    // all of its bits; the probe then steps forward, wrapping at the end, to the key or a free
    // slot.
    std::size_t slot = first_slot(key * 0x9e3779b97f4a7c15u, slot_count_);
    while (slots_[slot].key != key && slots_[slot].key != empty_key) slot = slot + 1 == slot_count_ ? 0 : slot + 1;
    return slot;
}

std::optional<double> PairValueCache::find(std::int32_t j, std::int32_t k, std::uint32_t j_version,
                                           std::uint32_t k_version) const {
    const Slot& slot = slots_[slot_of(packed_pair(j, k))];
    // A stale entry is a miss but keeps its slot until keep overwrites it.
    if (slot.key == empty_key || slot.j_version != j_version || slot.k_version != k_version) return std::nullopt;
    return slot.value;
}

void PairValueCache::keep(std::int32_t j, std::int32_t k, std::uint32_t j_version, std::uint32_t k_version,
                          double value) {
    const std::uint64_t key = packed_pair(j, k);
    std::size_t slot = slot_of(key);
    // Only a new key takes a free slot; overwriting a stale entry of the same pair leaves size_
    // unchanged.
    if (slots_[slot].key == empty_key) {
        // A full cache starts afresh: what it held only saves evaluations.
        if (size_ == most_entries_) {
            clear();
            // The slot must be found again: after clearing, the pair's first slot is free, and
            // find stops there, so an entry left further along its old probe would never be found.
            slot = slot_of(key);
        }
        ++size_;
    }
    slots_[slot] = {key, value, j_version, k_version};
}

}  // namespace grovelink

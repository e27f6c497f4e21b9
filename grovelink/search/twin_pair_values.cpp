/*
 * An open-addressed hash table with linear probing that caches criterion values keyed by packed
 * class and count pairs. find and keep both probe through slot_of. A slot whose classes equal
 * empty_classes counts as free. keep counts only new keys, and once most_entries_ are held it
 * wipes the whole table before inserting.
 */
#include "search/twin_pair_values.h"

#include <algorithm>

#include "search/fixed_tables.h"

namespace grovelink {

TwinPairValues::TwinPairValues(std::size_t most_entries)
    : most_entries_(most_entries), slot_count_(slot_count_for(most_entries)), slots_(new Slot[slot_count_]) {
    // new Slot[] leaves the slots unset, so each must be marked free before slot_of can rely on
    // that mark to stop.
    clear();
}

std::uint64_t TwinPairValues::bytes_for(std::size_t most_entries) {
    return static_cast<std::uint64_t>(slot_count_for(most_entries)) * sizeof(Slot);
}

void TwinPairValues::clear() {
    std::fill(slots_.get(), slots_.get() + slot_count_, Slot{empty_classes, 0, 0.0});
    size_ = 0;
}

std::size_t TwinPairValues::slot_of(std::uint64_t classes, std::uint64_t counts) const {
    std::size_t slot = first_slot((classes * 0x9e3779b97f4a7c15u) ^ (counts * 0xc2b2ae3d27d4eb4fu), slot_count_);
    while (slots_[slot].classes != empty_classes && (slots_[slot].classes != classes || slots_[slot].counts != counts)) {
        slot = slot + 1 == slot_count_ ? 0 : slot + 1;
    }
    return slot;
}

std::optional<double> TwinPairValues::find(const Key& key) const {
    const Slot& slot = slots_[slot_of(packed_pair(key.first_class, key.second_class), packed_pair(key.first_count, key.second_count))];
    if (slot.classes == empty_classes) return std::nullopt;
    return slot.value;
}

void TwinPairValues::keep(const Key& key, double value) {
    const std::uint64_t classes = packed_pair(key.first_class, key.second_class);
    const std::uint64_t counts = packed_pair(key.first_count, key.second_count);
    std::size_t slot = slot_of(classes, counts);
    if (slots_[slot].classes == empty_classes) {
        if (size_ == most_entries_) {
            clear();
            // Clearing empties the slot found above, so the probe is run again on the fresh table.
            slot = slot_of(classes, counts);
        }
        ++size_;
    }
    slots_[slot] = {classes, counts, value};
}

}  // namespace grovelink

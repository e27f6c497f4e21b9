#include "search/twin_pair_values.h"

#include <algorithm>

namespace grovelink {
namespace {

std::uint64_t packed(std::int32_t high, std::int32_t low) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) | static_cast<std::uint32_t>(low);
}

// Twice as many slots as entries, so that a probe meets a free slot soon.
std::size_t slot_count_for(std::size_t most_entries) { return 2 * most_entries + 2; }

}  // namespace

TwinPairValues::TwinPairValues(std::size_t most_entries)
    : most_entries_(most_entries), slot_count_(slot_count_for(most_entries)), slots_(new Slot[slot_count_]) {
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
    // The upper half of a multiplicative hash, scaled to the slot count.
    const std::uint64_t mixed = (classes * 0x9e3779b97f4a7c15u) ^ (counts * 0xc2b2ae3d27d4eb4fu);
    const auto hash = static_cast<std::uint32_t>(mixed >> 32);
    auto slot = static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * slot_count_) >> 32);
    while (slots_[slot].classes != empty_classes && (slots_[slot].classes != classes || slots_[slot].counts != counts)) {
        slot = slot + 1 == slot_count_ ? 0 : slot + 1;
    }
    return slot;
}

std::optional<double> TwinPairValues::find(const Key& key) const {
    const Slot& slot = slots_[slot_of(packed(key.first_class, key.second_class), packed(key.first_count, key.second_count))];
    if (slot.classes == empty_classes) return std::nullopt;
    return slot.value;
}

void TwinPairValues::keep(const Key& key, double value) {
    const std::uint64_t classes = packed(key.first_class, key.second_class);
    const std::uint64_t counts = packed(key.first_count, key.second_count);
    std::size_t slot = slot_of(classes, counts);
    if (slots_[slot].classes == empty_classes) {
        if (size_ == most_entries_) {
            clear();
            slot = slot_of(classes, counts);
        }
        ++size_;
    }
    slots_[slot] = {classes, counts, value};
}

}  // namespace grovelink

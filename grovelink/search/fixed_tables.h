// What the search's fixed-size tables of values (pair_value_cache.h,
// twin_pair_values.h) share: keys of two 32-bit numbers, room kept at
// twice the entries, and where a hashed key starts its probe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace grovelink {

// Two 32-bit numbers as one key, `high` in the upper half.
inline std::uint64_t packed_pair(std::int32_t high, std::int32_t low) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) | static_cast<std::uint32_t>(low);
}

// Twice as many slots as entries, so that a probe meets a free slot soon.
inline std::size_t slot_count_for(std::size_t most_entries) { return 2 * most_entries + 2; }

// The first slot of a probe: the upper half of a well-mixed hash, scaled to
// the slot count.
inline std::size_t first_slot(std::uint64_t mixed, std::size_t slot_count) {
    const auto hash = static_cast<std::uint32_t>(mixed >> 32);
    return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * slot_count) >> 32);
}

}  // namespace grovelink

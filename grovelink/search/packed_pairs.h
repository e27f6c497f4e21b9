// A number for every pair of current clusters, kept in a packed triangle
// laid out like the distances: pair (partner, row), partner < row, of the
// clusters with those ids at row_start(row) + partner.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "input/proximities.h"

namespace grovelink {

// Cluster `absorbed` has merged into `receiving` (receiving < absorbed);
// `alive` no longer holds `absorbed`, and `receiving` stands at
// `receiving_position` in it. For every current cluster x, stores
// combine(number of (x, receiving), number of (x, absorbed)) as the number of
// (x, receiving) and writes it to merged[p], p the position of x in `alive`;
// merged[receiving_position] is left as it was. `combine(kept, other)`
// assigns the result to `kept` and returns it.
//
// Before `receiving` its pairs lie in the receiving and the absorbed
// cluster's rows; after it, each lies in the other cluster's row, one row
// apart from the next.
template <typename Value, typename Combine>
void merge_into_receiving(Value* values, std::int32_t receiving, std::int32_t absorbed,
                          const std::vector<std::int32_t>& alive, std::int32_t receiving_position,
                          std::vector<double>& merged, Combine combine) {
    Value* receiving_row = values + row_start(receiving);
    const Value* absorbed_row = values + row_start(absorbed);
    const std::int32_t* ids = alive.data();
    const std::size_t count = alive.size();
    const auto j = static_cast<std::size_t>(receiving_position);
    // The first position after the absorbed cluster's old one.
    const auto k = static_cast<std::size_t>(std::lower_bound(alive.begin() + receiving_position + 1, alive.end(), absorbed) -
                                            alive.begin());
    merged.resize(count);
    for (std::size_t p = 0; p < j; ++p) {
        const auto x = static_cast<std::size_t>(ids[p]);
        merged[p] = combine(receiving_row[x], absorbed_row[x]);
    }
    // Reading ahead keeps many of these scattered reads under way at once.
    constexpr std::size_t read_ahead = 32;
    const auto r = static_cast<std::size_t>(receiving);
    const auto a = static_cast<std::size_t>(absorbed);
    for (std::size_t p = j + 1; p < k; ++p) {
        if (p + read_ahead < count) __builtin_prefetch(values + row_start(ids[p + read_ahead]) + r, 1);
        Value& value = values[row_start(ids[p]) + r];
        merged[p] = combine(value, absorbed_row[ids[p]]);
    }
    for (std::size_t p = k; p < count; ++p) {
        if (p + read_ahead < count) {
            const std::size_t ahead = row_start(ids[p + read_ahead]);
            __builtin_prefetch(values + ahead + r, 1);
            __builtin_prefetch(values + ahead + a, 0);
        }
        const std::size_t start = row_start(ids[p]);
        Value& value = values[start + r];
        merged[p] = combine(value, values[start + a]);
    }
}

}  // namespace grovelink

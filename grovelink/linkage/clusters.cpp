#include "linkage/clusters.h"

#include <algorithm>
#include <numeric>

namespace grovelink {

ClusterTable::ClusterTable(std::int32_t size)
    : members_(static_cast<std::size_t>(std::max(size, 0))), starts_(members_.size() + 1) {
    std::iota(members_.begin(), members_.end(), 0);
    std::iota(starts_.begin(), starts_.end(), 0);
}

ClusterList ClusterTable::list(std::int32_t position) const {
    const std::int32_t start = starts_[static_cast<std::size_t>(position)];
    const std::int32_t end = starts_[static_cast<std::size_t>(position) + 1];
    return {members_.data() + start, end - start};
}

void ClusterTable::merge(std::int32_t j, std::int32_t k) {
    const auto at = [this](std::int32_t position) { return starts_[static_cast<std::size_t>(position)]; };
    const std::int32_t moved = at(k + 1) - at(k);
    // Lists j+1 .. k-1 lie between j and k; rotating brings k's members
    // right behind j's while keeping every list's own order.
    std::rotate(members_.begin() + at(j + 1), members_.begin() + at(k), members_.begin() + at(k + 1));
    for (std::int32_t p = j + 1; p < k; ++p) starts_[static_cast<std::size_t>(p)] += moved;
    starts_.erase(starts_.begin() + k);
}

}  // namespace grovelink

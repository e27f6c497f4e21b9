// The averaging search's approximate cross sums: for every pair of current
// clusters, the sum of the distances between their members, added from its
// parts in the order the merges came.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "packed_pairs.h"
#include "proximities.h"

namespace grovelink {

// The sums of the pairs of current clusters by id, held as `Sum` (double, or
// float for half the memory), in a packed triangle laid out like the
// distances.
template <typename Sum>
class CrossSums {
public:
    // The cross sums of every pair of the `object_count` single objects: their distances
    // (a -0.0 enters as +0.0), filled by blocks on `threads` threads.
    CrossSums(const ProximityTriangle& triangle, std::int32_t object_count, int threads);

    // The approximate cross sum of current clusters j < k (ids).
    double value(std::int32_t j, std::int32_t k) const {
        return static_cast<double>(sums_[row_start(k) + static_cast<std::size_t>(j)]);
    }

    // Calls visit(partner, cross sum) for every current cluster partner < row, in ascending order;
    // `alive` holds the ids of the current clusters, ascending.
    template <typename Visit>
    void scan_row(std::int32_t row, const std::vector<std::int32_t>& alive, Visit visit) const {
        const Sum* sums = sums_.get() + row_start(row);
        for (const std::int32_t partner : alive) {
            if (partner >= row) break;
            visit(partner, static_cast<double>(sums[partner]));
        }
    }

    // Cluster `absorbed` has merged into `receiving` (receiving < absorbed); `alive` no longer holds
    // `absorbed`, and `receiving` stands at `receiving_position` in it. Stores the sum of every current
    // cluster x with the merged one, (x, receiving) + (x, absorbed) added in double and stored as Sum, and
    // writes it to merged[p] for every position p of `alive` (merged is resized to alive.size(); the entry
    // at receiving_position is unspecified).
    void merge(std::int32_t receiving, std::int32_t absorbed, const std::vector<std::int32_t>& alive,
               std::int32_t receiving_position, std::vector<double>& merged);

    // Bytes it takes at most over `object_count` objects.
    static std::uint64_t bytes_for(std::int64_t object_count);

private:
    std::unique_ptr<Sum[]> sums_;
};

}  // namespace grovelink

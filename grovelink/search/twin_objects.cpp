#include "search/twin_objects.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <numeric>
#include <type_traits>

namespace grovelink {
namespace {

// A well-mixed 64-bit number for a distance; -0.0 and +0.0 alike.
std::uint64_t mixed_bits(double distance) {
    std::uint64_t x = std::bit_cast<std::uint64_t>(0.0 + distance);
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9u;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebu;
    x ^= x >> 31;
    return x;
}

// For every object, the sum of mixed_bits over its distances: twins have
// the same multiset of distances (each has the other's distance to it in
// place of its own), so the same sum.
template <typename Distances>
std::vector<std::uint64_t> multiset_hashes(const Distances& distances, std::int32_t object_count) {
    std::vector<std::uint64_t> hashes(static_cast<std::size_t>(object_count), 0);
    std::vector<double> scratch(scratch_size(distances));
    for (std::int32_t row = 1; row < object_count; ++row) {
        const double* row_distances = lower_row(distances, row, scratch.data());
        std::uint64_t own = 0;
        for (std::int32_t partner = 0; partner < row; ++partner) {
            const std::uint64_t h = mixed_bits(row_distances[partner]);
            hashes[static_cast<std::size_t>(partner)] += h;
            own += h;
        }
        hashes[static_cast<std::size_t>(row)] += own;
    }
    return hashes;
}

// Every object whose hash it shares with a lower one takes the lowest such
// object as its class, to be checked.
std::vector<std::int32_t> classes_by_hash(const std::vector<std::uint64_t>& hashes) {
    const auto count = static_cast<std::int32_t>(hashes.size());
    std::vector<std::int32_t> order(hashes.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::int32_t x, std::int32_t y) {
        const std::uint64_t hx = hashes[static_cast<std::size_t>(x)];
        const std::uint64_t hy = hashes[static_cast<std::size_t>(y)];
        return hx < hy || (hx == hy && x < y);
    });
    std::vector<std::int32_t> classes(hashes.size());
    std::int32_t lowest = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t object = order[static_cast<std::size_t>(i)];
        if (i == 0 || hashes[static_cast<std::size_t>(object)] != hashes[static_cast<std::size_t>(order[static_cast<std::size_t>(i - 1)])]) {
            lowest = object;
        }
        classes[static_cast<std::size_t>(object)] = lowest;
    }
    return classes;
}

}  // namespace

template <typename Distances>
std::vector<std::int32_t> twin_classes(const Distances& distances, std::int32_t object_count) {
    std::vector<std::int32_t> classes = classes_by_hash(multiset_hashes(distances, object_count));

    // The objects p to check against the lowest of their group, r < p: for
    // every other x, d(p, x) == d(r, x). Row by row of the triangle, so that
    // every read is near the one before it for the same object.
    std::vector<std::int32_t> checked;
    for (std::int32_t p = 0; p < object_count; ++p) {
        if (classes[static_cast<std::size_t>(p)] != p) checked.push_back(p);
    }
    if (checked.empty()) return classes;
    std::vector<char> alike(checked.size(), 1);
    std::vector<double> scratch(scratch_size(distances));
    const auto distance_in = [&](std::int32_t object, std::int32_t x, const double* row_x) {
        if (x > object) return row_x[static_cast<std::size_t>(object)];
        if constexpr (std::is_same_v<Distances, ProximityTriangle>) {
            return distances.distances[row_start(object) + static_cast<std::size_t>(x)];
        } else {
            return distances.distance(object, x);
        }
    };
    for (std::int32_t x = 0; x < object_count; ++x) {
        const double* row_x = lower_row(distances, x, scratch.data());
        for (std::size_t i = 0; i < checked.size(); ++i) {
            const std::int32_t p = checked[i];
            const std::int32_t r = classes[static_cast<std::size_t>(p)];
            if (x == p || x == r) continue;
            if (!(distance_in(p, x, row_x) == distance_in(r, x, row_x))) alike[i] = 0;
        }
    }
    for (std::size_t i = 0; i < checked.size(); ++i) {
        if (!alike[i]) classes[static_cast<std::size_t>(checked[i])] = checked[i];
    }
    return classes;
}

template std::vector<std::int32_t> twin_classes(const ProximityTriangle&, std::int32_t);
template std::vector<std::int32_t> twin_classes(const RowDistances&, std::int32_t);

}  // namespace grovelink

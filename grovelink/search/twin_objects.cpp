#include "search/twin_objects.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <numeric>

#include "input/distances.h"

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
std::vector<std::uint64_t> multiset_hashes(const double* distances, std::int32_t object_count) {
    std::vector<std::uint64_t> hashes(static_cast<std::size_t>(object_count), 0);
    for (std::int32_t row = 1; row < object_count; ++row) {
        const double* row_distances = distances + row_start(row);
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

// How the measure sees a data number: its value (-0.0 and +0.0 alike) for
// the Euclidean measures, whether it is present (nonzero) for the others.
double as_measured(Measure measure, double value) {
    if (is_euclidean(measure)) return 0.0 + value;
    return value != 0.0 ? 1.0 : 0.0;
}

bool rows_alike(const DataRows& rows, std::int32_t p, std::int32_t q) {
    const double* x = rows.row(p);
    const double* y = rows.row(q);
    for (std::int32_t k = 0; k < rows.column_count; ++k) {
        if (!(as_measured(rows.measure, x[k]) == as_measured(rows.measure, y[k]))) return false;
    }
    return true;
}

}  // namespace

std::vector<std::int32_t> twin_classes(const ProximityTriangle& triangle, std::int32_t object_count) {
    const double* distances = triangle.distances.get();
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
    const auto distance_in = [&](std::int32_t object, std::int32_t x, const double* row_x) {
        return x < object ? distances[row_start(object) + static_cast<std::size_t>(x)]
                          : row_x[static_cast<std::size_t>(object)];
    };
    for (std::int32_t x = 0; x < object_count; ++x) {
        const double* row_x = distances + row_start(x);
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

// (a - b)^2 and (b - a)^2 are one double, so the order of a pair's rows
// does not matter either. Grouped by a hash of the rows as the measure sees
// them, each checked against the lowest of its group.
std::vector<std::int32_t> twin_classes(const RowDistances& distances, std::int32_t object_count) {
    const DataRows& rows = distances.rows();
    std::vector<std::uint64_t> hashes(static_cast<std::size_t>(object_count), 0);
    for (std::int32_t p = 0; p < object_count; ++p) {
        std::uint64_t hash = 0;
        for (std::int32_t k = 0; k < rows.column_count; ++k) {
            hash = hash * 0x9e3779b97f4a7c15u + mixed_bits(as_measured(rows.measure, rows.row(p)[k]));
        }
        hashes[static_cast<std::size_t>(p)] = hash;
    }
    std::vector<std::int32_t> classes = classes_by_hash(hashes);
    for (std::int32_t p = 0; p < object_count; ++p) {
        std::int32_t& lowest = classes[static_cast<std::size_t>(p)];
        if (lowest != p && !rows_alike(rows, p, lowest)) lowest = p;
    }
    return classes;
}

}  // namespace grovelink

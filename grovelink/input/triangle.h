// The packed strict lower triangle of the distances between n objects:
// where each pair lies, and the triangle itself. Objects count from 0 here,
// as everywhere inside the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace grovelink {

constexpr std::int64_t triangle_size(std::int64_t n) { return n < 2 ? 0 : n * (n - 1) / 2; }

// Position of the distance of objects a < b in the packed strict lower
// triangle, row after row: d(1,0); d(2,0), d(2,1); d(3,0), ... Formed in
// 64 bits, so that no intermediate product can overflow.
constexpr std::int64_t pair_index(std::int64_t a, std::int64_t b) { return b * (b - 1) / 2 + a; }

// Where the pairs of row `row` start: the pair (partner, row), partner <
// row, lies at row_start(row) + partner.
inline std::size_t row_start(std::int32_t row) { return static_cast<std::size_t>(triangle_size(row)); }

struct ProximityTriangle {
    std::int32_t object_count = 0;
    std::unique_ptr<double[]> distances;

    // Distance of two different objects, in either order.
    double distance(std::int32_t x, std::int32_t y) const { return *place_of(x, y); }

    // Where that distance lies, for reading it ahead.
    const double* place_of(std::int32_t x, std::int32_t y) const {
        return distances.get() + (x < y ? pair_index(x, y) : pair_index(y, x));
    }
    void ask_ahead(std::int32_t x, std::int32_t y) const { __builtin_prefetch(place_of(x, y)); }
};

}  // namespace grovelink

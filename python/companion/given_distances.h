// Distances the Python package holds in memory, in the layouts numpy and
// scipy give them: where the distance of two objects lies.
#pragma once

#include <algorithm>
#include <cstdint>

namespace companion {

enum class DistanceLayout : std::int32_t {
    // d(a, b), a < b (from 0), at n a - a (a + 1) / 2 + b - a - 1.
    condensed = 0,
    // An n x n matrix, row after row: d(a, b), a < b, in row b, column a.
    matrix_below_diagonal = 1,
    // The same matrix with the same bits on both sides of its diagonal:
    // d(a, b) in row a, column b as well, which is read row by row.
    symmetric_matrix = 2,
};

struct GivenDistances {
    DistanceLayout layout = DistanceLayout::condensed;
    const double* values = nullptr;
    std::int64_t n = 0;
    bool similarities = false;  // the distance is 1 minus the value
};

// Where the value of objects x != y (from 0) lies in `given.values`.
inline std::int64_t place_of(const GivenDistances& given, std::int64_t x, std::int64_t y) {
    const std::int64_t n = given.n;
    const std::int64_t low = std::min(x, y), high = std::max(x, y);
    switch (given.layout) {
        case DistanceLayout::condensed: return n * low - low * (low + 1) / 2 + high - low - 1;
        case DistanceLayout::matrix_below_diagonal: return high * n + low;
        case DistanceLayout::symmetric_matrix: return x * n + y;
    }
    return high * n + low;
}

}  // namespace companion

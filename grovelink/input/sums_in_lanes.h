// The squared Euclidean sums of many objects against one row, side by side
// in lanes of a vector: the loader's distances and single linkage's
// spanning tree over rows form them with this one template, so that a sum
// has the same bits wherever it is formed and however wide the lanes are.
#pragma once

#include <cstddef>

namespace grovelink {

// Two doubles side by side, each lane rounded on its own as a double is:
// SSE2, the least the library asks of the processor.
using DoublePair = double __attribute__((vector_size(2 * sizeof(double))));
// Four of them: AVX2, used only in functions built for it and called only
// where the processor has it.
using DoubleQuad = double __attribute__((vector_size(4 * sizeof(double))));

// The sums of the objects from `first` to `end` (their count a multiple of
// the lanes of `Lanes` times `accumulators`), whose columns lie side by
// side, column k of object i at columns[k * stride + i], against the row
// `y`. Each lane is one pair's sum, formed from +0.0 in column order by a
// subtraction, a multiplication and an addition per column, each rounded to
// double: the very sum of squared_euclidean_distance. `take(i, sums)` gets
// the sums of objects i to i + lanes - 1, in ascending order of i.
template <typename Lanes, std::size_t accumulators, typename Take>
[[gnu::always_inline]] inline void sums_in_lanes(const double* columns, std::size_t stride, std::size_t first,
                                                 std::size_t end, const double* y, std::size_t column_count,
                                                 Take&& take) {
    constexpr std::size_t lanes = sizeof(Lanes) / sizeof(double);
    for (std::size_t i = first; i < end; i += lanes * accumulators) {
        Lanes sums[accumulators] = {};
        for (std::size_t k = 0; k < column_count; ++k) {
            Lanes other;
            for (std::size_t lane = 0; lane < lanes; ++lane) other[lane] = y[k];
            const double* column = columns + k * stride + i;
            for (std::size_t a = 0; a < accumulators; ++a) {
                Lanes x;
                __builtin_memcpy(&x, column + a * lanes, sizeof x);
                const Lanes difference = x - other;
                sums[a] += difference * difference;
            }
        }
        for (std::size_t a = 0; a < accumulators; ++a) take(i + a * lanes, sums[a]);
    }
}

}  // namespace grovelink

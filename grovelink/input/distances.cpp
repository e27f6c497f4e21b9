#include "input/distances.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "input/sums_in_lanes.h"
#include "input/triangle.h"
#include "platform/worker_threads.h"

namespace grovelink {
namespace {

bool is_present(double value) { return value != 0.0; }

struct PresenceCounts {
    std::int32_t both = 0;          // a
    std::int32_t first_only = 0;    // b
    std::int32_t second_only = 0;   // c
    std::int32_t neither = 0;       // d
    std::int32_t total() const { return both + first_only + second_only + neither; }
};

PresenceCounts count_presence(const double* x, const double* y, std::int32_t column_count) {
    PresenceCounts counts;
    for (std::int32_t k = 0; k < column_count; ++k) {
        const bool in_x = is_present(x[k]);
        const bool in_y = is_present(y[k]);
        if (in_x && in_y) ++counts.both;
        else if (in_x) ++counts.first_only;
        else if (in_y) ++counts.second_only;
        else ++counts.neither;
    }
    return counts;
}

// The rows from `first_row` (counted from 0) up to `end_row` of the
// triangle, each pair measured on its own.
void fill_rows_one_by_one(Measure measure, const double* rows, std::size_t columns, std::size_t first_row,
                          std::size_t end_row, double* triangle) {
    const auto column_count = static_cast<std::int32_t>(columns);
    for (std::size_t b = first_row; b < end_row; ++b) {
        const double* row_b = rows + b * columns;
        double* out = triangle + static_cast<std::size_t>(triangle_size(static_cast<std::int64_t>(b)));
        for (std::size_t a = 0; a < b; ++a) out[a] = measured_distance(measure, rows + a * columns, row_b, column_count);
    }
}

// Objects handled together: their columns, side by side, stay in the first
// level of the cache while every later object is measured against them.
constexpr std::size_t block_objects = 128;
constexpr std::size_t block_doubles = 8192;

// Euclidean and squared Euclidean distances of the objects of one block,
// `first` to `first` + block_objects, against every later object.
// `columns` is the block's scratch of block_doubles numbers.
void fill_block(bool square_root, const double* rows, std::size_t n, std::size_t p, std::size_t first,
                double* columns, double* triangle) {
    const std::size_t count = std::min(block_objects, n - first);
    // Columns of the block side by side; objects past the end read as 0.
    std::fill(columns, columns + block_doubles, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t k = 0; k < p; ++k) columns[k * block_objects + i] = rows[(first + i) * p + k];
    }
    double sums[block_objects];
    for (std::size_t b = first + 1; b < n; ++b) {
        squared_distances_side_by_side(columns, block_objects, block_objects, rows + b * p, p, sums);
        double* out = triangle + static_cast<std::size_t>(triangle_size(static_cast<std::int64_t>(b))) + first;
        const std::size_t pairs = std::min(count, b - first);
        if (square_root) {
            square_roots(sums, pairs, out);
        } else {
            std::copy(sums, sums + pairs, out);
        }
    }
}

// Rows of the triangle handed out together when each pair is measured on
// its own: about this many pairs to a piece.
constexpr std::size_t pairs_per_piece = std::size_t{1} << 18;

// Stores the sums of a group of objects.
template <typename Lanes>
struct StoreSums {
    double* sums;
    [[gnu::always_inline]] void operator()(std::size_t i, const Lanes& group) const {
        __builtin_memcpy(sums + i, &group, sizeof group);
    }
};

void sums_two_lanes(const double* columns, std::size_t stride, std::size_t count, const double* y,
                    std::size_t column_count, double* sums) {
    sums_in_lanes<DoublePair, 4>(columns, stride, 0, count, y, column_count, StoreSums<DoublePair>{sums});
}

#if defined(__x86_64__) || defined(__i386__)
// The same sums four lanes wide, sixteen objects at a time and the last
// eight on their own. Only this function is built for AVX2 (without fused
// multiply-add, which would round once where the sums round twice): the
// library runs on processors with SSE2 alone and calls it only where the
// processor has AVX2.
[[gnu::target("avx2")]] void sums_four_lanes(const double* columns, std::size_t stride, std::size_t count,
                                             const double* y, std::size_t column_count, double* sums) {
    const std::size_t in_sixteens = count / 16 * 16;
    sums_in_lanes<DoubleQuad, 4>(columns, stride, 0, in_sixteens, y, column_count, StoreSums<DoubleQuad>{sums});
    sums_in_lanes<DoubleQuad, 2>(columns, stride, in_sixteens, count, y, column_count, StoreSums<DoubleQuad>{sums});
}

// Square roots four at a time, as correctly rounded as any other.
[[gnu::target("avx2")]] std::size_t square_roots_four_lanes(const double* values, std::size_t count, double* out) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        DoubleQuad quad;
        __builtin_memcpy(&quad, values + i, sizeof quad);
        quad = __builtin_ia32_sqrtpd256(quad);
        __builtin_memcpy(out + i, &quad, sizeof quad);
    }
    return i;
}

bool processor_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

std::atomic<bool> wide_lanes_allowed{true};

}  // namespace

void square_roots(const double* values, std::size_t count, double* out) {
    std::size_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (wide_distance_lanes_in_use()) i = square_roots_four_lanes(values, count, out);
#endif
#if defined(__SSE2__)
    for (; i + 2 <= count; i += 2) {
        DoublePair pair;
        __builtin_memcpy(&pair, values + i, sizeof pair);
        pair = __builtin_ia32_sqrtpd(pair);
        __builtin_memcpy(out + i, &pair, sizeof pair);
    }
#endif
    for (; i < count; ++i) out[i] = std::sqrt(values[i]);
}

bool wide_distance_lanes_available() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool available = processor_has_avx2();
    return available;
#else
    return false;
#endif
}

void allow_wide_distance_lanes(bool allowed) { wide_lanes_allowed.store(allowed, std::memory_order_relaxed); }

bool wide_distance_lanes_in_use() {
    return wide_distance_lanes_available() && wide_lanes_allowed.load(std::memory_order_relaxed);
}


void squared_distances_side_by_side(const double* columns, std::size_t stride, std::size_t count, const double* y,
                                    std::size_t column_count, double* sums) {
#if defined(__x86_64__) || defined(__i386__)
    if (wide_distance_lanes_in_use()) {
        sums_four_lanes(columns, stride, count, y, column_count, sums);
        return;
    }
#endif
    sums_two_lanes(columns, stride, count, y, column_count, sums);
}

double squared_euclidean_distance(const double* x, const double* y, std::int32_t column_count) {
    double sum = 0.0;
    for (std::int32_t k = 0; k < column_count; ++k) {
        const double difference = x[k] - y[k];
        sum += difference * difference;
    }
    return sum;
}

double euclidean_distance(const double* x, const double* y, std::int32_t column_count) {
    return std::sqrt(squared_euclidean_distance(x, y, column_count));
}

// With no columns the quotient would be 0/0; two objects without variables
// are taken as alike, so the coefficient is 1 and the distance 0.
double simple_matching_coefficient(const double* x, const double* y, std::int32_t column_count) {
    const PresenceCounts counts = count_presence(x, y, column_count);
    if (counts.total() == 0) return 1.0;
    return static_cast<double>(counts.both + counts.neither) / static_cast<double>(counts.total());
}

double russell_rao_coefficient(const double* x, const double* y, std::int32_t column_count) {
    const PresenceCounts counts = count_presence(x, y, column_count);
    if (counts.total() == 0) return 1.0;
    return static_cast<double>(counts.both) / static_cast<double>(counts.total());
}

double measured_distance(Measure measure, const double* x, const double* y, std::int32_t column_count) {
    switch (measure) {
        case Measure::euclidean: return euclidean_distance(x, y, column_count);
        case Measure::squared_euclidean: return squared_euclidean_distance(x, y, column_count);
        case Measure::simple_matching: return 1.0 - simple_matching_coefficient(x, y, column_count);
        case Measure::russell_rao: return 1.0 - russell_rao_coefficient(x, y, column_count);
    }
    return euclidean_distance(x, y, column_count);
}

void fill_distances_from_rows(Measure measure, const double* rows, std::int32_t row_count,
                              std::int32_t column_count, double* triangle, int threads) {
    const auto n = static_cast<std::size_t>(std::max(row_count, 0));
    const auto p = static_cast<std::size_t>(std::max(column_count, 0));
    const bool euclidean = is_euclidean(measure);
    if (euclidean && p * block_objects <= block_doubles) {
        // Each piece is one block of objects against all later ones, with
        // its scratch on the stack of the thread that takes it (64 KiB).
        const std::size_t pieces = (n + block_objects - 1) / block_objects;
        const bool square_root = measure != Measure::squared_euclidean;
        run_pieces(threads, static_cast<std::int64_t>(pieces), [&](std::int64_t piece) {
            double columns[block_doubles];
            fill_block(square_root, rows, n, p, static_cast<std::size_t>(piece) * block_objects, columns, triangle);
        });
        return;
    }
    // Pieces of consecutive rows of about pairs_per_piece pairs each.
    std::vector<std::size_t> piece_starts{0};
    for (std::size_t b = 0, pairs = 0; b < n; ++b) {
        pairs += b;
        if (pairs >= pairs_per_piece) {
            piece_starts.push_back(b + 1);
            pairs = 0;
        }
    }
    if (piece_starts.back() != n) piece_starts.push_back(n);
    run_pieces(threads, static_cast<std::int64_t>(piece_starts.size()) - 1, [&](std::int64_t piece) {
        const auto i = static_cast<std::size_t>(piece);
        fill_rows_one_by_one(measure, rows, p, piece_starts[i], piece_starts[i + 1], triangle);
    });
}

}  // namespace grovelink

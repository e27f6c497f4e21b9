#include "run_on_distances.h"

#include <algorithm>
#include <memory>
#include <new>

#include "input/cluster_job.h"
#include "input/proximities.h"
#include "platform/large_pages.h"
#include "platform/worker_threads.h"
#include "run_call.h"

namespace companion {
namespace {

using grovelink::LoadStatus;

// Rows of the triangle filled by one piece of work.
constexpr std::int64_t rows_per_piece = 256;

// Rows [first, end) of the triangle from a matrix: row b's entries below
// the diagonal, as the distances they give.
template <bool similarities>
void fill_from_matrix(const double* values, std::int64_t n, std::int64_t first, std::int64_t end, double* out) {
    for (std::int64_t b = std::max<std::int64_t>(first, 1); b < end; ++b) {
        const double* const row = values + b * n;
        double* const into = out + grovelink::pair_index(0, b);
        for (std::int64_t a = 0; a < b; ++a) into[a] = similarities ? 1.0 - row[a] : row[a];
    }
}

// Objects of a tile, each way, when condensed distances are turned over
// into the triangle: a tile's reads and writes both stay in the cache.
constexpr std::int64_t tile = 32;

// Rows [first, end) of the triangle from condensed distances, whose order
// is the triangle's turned over: object a's distances to the objects b > a
// lie side by side in the vector, while the triangle holds row b's
// distances to the objects a < b side by side. Turned over a tile of
// 32 x 32 objects at a time.
template <bool similarities>
void fill_from_condensed(const double* values, std::int64_t n, std::int64_t first, std::int64_t end, double* out) {
    for (std::int64_t a0 = 0; a0 + 1 < end; a0 += tile) {
        for (std::int64_t b0 = std::max(first, a0 + 1); b0 < end; b0 += tile) {
            const std::int64_t a_end = std::min(a0 + tile, b0 + tile - 1), b_end = std::min(end, b0 + tile);
            for (std::int64_t a = a0; a < a_end; ++a) {
                // d(a, b) lies at n a - a (a + 1) / 2 + b - a - 1.
                const double* const run = values + (n * a - a * (a + 1) / 2 - a - 1);
                for (std::int64_t b = std::max(b0, a + 1); b < b_end; ++b) {
                    out[grovelink::pair_index(a, b)] = similarities ? 1.0 - run[b] : run[b];
                }
            }
        }
    }
}

}  // namespace

LoadStatus triangle_from_given(const grovelink::ClusterJob& job, const grovelink::RunPlan& plan,
                               const GivenDistances& given, grovelink::ProximityTriangle& triangle) {
    if (!grovelink::is_matrix_input(job) || plan.on_rows() || grovelink::object_count_of(job) != given.n) {
        return LoadStatus::bad_data;
    }
    const std::int64_t n = given.n;
    const auto count = static_cast<std::size_t>(grovelink::triangle_size(n));
    std::unique_ptr<double[]> distances(new (std::nothrow) double[count]);
    if (!distances) return LoadStatus::too_large;
    grovelink::prefer_large_pages(distances.get(), count * sizeof(double));
    double* const out = distances.get();
    const bool similarities = job.input_kind == grovelink::InputKind::similarity_matrix;
    const std::int64_t pieces = (n + rows_per_piece - 1) / rows_per_piece;
    grovelink::run_pieces(plan.threads, pieces, [&](std::int64_t piece) {
        const std::int64_t first = piece * rows_per_piece, end = std::min(n, first + rows_per_piece);
        const bool condensed = given.layout == DistanceLayout::condensed;
        if (condensed && similarities) fill_from_condensed<true>(given.values, n, first, end, out);
        if (condensed && !similarities) fill_from_condensed<false>(given.values, n, first, end, out);
        if (!condensed && similarities) fill_from_matrix<true>(given.values, n, first, end, out);
        if (!condensed && !similarities) fill_from_matrix<false>(given.values, n, first, end, out);
    });
    triangle.object_count = static_cast<std::int32_t>(n);
    triangle.distances = std::move(distances);
    return LoadStatus::ok;
}

LoadStatus rows_from_memory(const grovelink::ClusterJob& job, const grovelink::RunPlan& plan, const double* values,
                            grovelink::Proximities& proximities) {
    if (grovelink::is_matrix_input(job)) return LoadStatus::bad_data;
    const auto count = static_cast<std::size_t>(job.row_count) * static_cast<std::size_t>(job.column_count);
    grovelink::DataRows& rows = proximities.rows;
    rows.numbers.reset(new (std::nothrow) double[count]);
    if (!rows.numbers) return LoadStatus::too_large;
    std::copy_n(values, count, rows.numbers.get());
    rows.row_count = job.row_count;
    rows.column_count = job.column_count;
    rows.measure = job.measure;
    if (plan.on_rows()) return LoadStatus::ok;
    // As the data file's rows are measured into the triangle and let go.
    const LoadStatus measured = grovelink::triangle_from_rows(rows, proximities.triangle, plan.threads);
    rows = grovelink::DataRows{};
    return measured;
}

int run_on_distances(const char* metafile, const GivenDistances& given, const grovelink::CallOptions& options) {
    return grovelink::run_call(metafile, options,
                               [&](const grovelink::ClusterJob& job, const grovelink::RunPlan& plan,
                                   grovelink::Proximities& proximities) {
                                   return triangle_from_given(job, plan, given, proximities.triangle);
                               });
}

}  // namespace companion

// The four proximity measures between two data rows, and the distances of
// all pairs of rows into the packed triangle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "input/cluster_job.h"

namespace grovelink {

// The measures whose distance is a Euclidean one: its square, or the root
// of that square.
constexpr bool is_euclidean(Measure measure) {
    switch (measure) {
        case Measure::euclidean:
        case Measure::squared_euclidean: return true;
        case Measure::simple_matching:
        case Measure::russell_rao: return false;
    }
    return false;
}

using ProximityMeasure = double (*)(const double* x, const double* y, std::int32_t column_count);

double euclidean_distance(const double* x, const double* y, std::int32_t column_count);
double squared_euclidean_distance(const double* x, const double* y, std::int32_t column_count);
double simple_matching_coefficient(const double* x, const double* y, std::int32_t column_count);
double russell_rao_coefficient(const double* x, const double* y, std::int32_t column_count);

// The distance stored for two data rows under `measure`.
double measured_distance(Measure measure, const double* x, const double* y, std::int32_t column_count);

// Squared Euclidean distances from the row `y` to `count` objects (a
// multiple of 8) whose columns lie side by side, column k of object i at
// columns[k * stride + i], into `sums`: for each pair the very sum that
// squared_euclidean_distance forms, from 0.0 in column order; only the
// pairs are side by side, each in a lane rounded on its own. Two lanes
// (SSE2), or four where the processor has AVX2 and they are allowed: the
// same bits either way.
void squared_distances_side_by_side(const double* columns, std::size_t stride, std::size_t count, const double* y,
                                    std::size_t column_count, double* sums);

// Square roots, correctly rounded like std::sqrt, four or two at a time
// where the processor has the instruction and its lanes are allowed.
void square_roots(const double* values, std::size_t count, double* out);

// Whether the processor has the four-lane form of the sums side by side
// (AVX2), and whether it is in use: available and allowed.
bool wide_distance_lanes_available();
bool wide_distance_lanes_in_use();
// Allows or forbids the four-lane form for every later call of the process
// (allowed at the start), so that tests can compare both forms on a
// processor that has the wider one.
void allow_wide_distance_lanes(bool allowed);

// Fills the packed triangle of `row_count` objects whose rows of
// `column_count` numbers lie one after the other in `rows`: the entry of
// objects a < b is measured_distance(measure, row a, row b), to the last
// bit, however many of the `threads` take part.
void fill_distances_from_rows(Measure measure, const double* rows, std::int32_t row_count,
                              std::int32_t column_count, double* triangle, int threads);

}  // namespace grovelink

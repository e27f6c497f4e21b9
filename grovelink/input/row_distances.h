// The distances of raw data rows measured when a search needs them instead
// of read from a triangle: each with the loader's own operations, so that
// it has the triangle's bits (fill_distances_from_rows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "input/proximities.h"

namespace grovelink {

// What a search asks of its distances, whether they lie in the triangle or
// are measured from the rows: distance(x, y) for two different objects,
// and lower_row(row, scratch), the
// distances of `row` to the objects 0 to row - 1 side by side (in the
// triangle itself, or in `scratch`, which has room for scratch_size()).
class RowDistances {
public:
    explicit RowDistances(const DataRows& rows);

    std::int32_t object_count() const { return rows_->row_count; }
    const DataRows& rows() const { return *rows_; }
    double distance(std::int32_t x, std::int32_t y) const {
        return presence_.empty() ? rows_->distance(x, y) : matching_distance(x, y);
    }
    const double* lower_row(std::int32_t row, double* scratch) const {
        fill_row(row, row, scratch);
        return scratch;
    }
    // out[x] = distance(object, x) for every x < end but `object`; out has
    // room for scratch_size() numbers.
    void fill_row(std::int32_t object, std::int32_t end, double* out) const;
    std::size_t scratch_size() const { return stride_; }
    // sum + distance(x, others[0]) + distance(x, others[1]) + ..., added in
    // that order: the sum the criteria form over the triangle.
    double add_distances(double sum, std::int32_t x, const std::int32_t* others, std::int32_t count) const;
    // The same with `largest` raised to each distance above it in turn: the
    // largest as complete linkage takes it.
    double largest_distance(double largest, std::int32_t x, const std::int32_t* others, std::int32_t count) const;

    // Bytes it takes beyond the rows for `object_count` rows of
    // `column_count` numbers.
    static std::uint64_t bytes_for(std::int64_t object_count, std::int64_t column_count);

private:
    template <typename Take>
    void each_distance(std::int32_t x, const std::int32_t* others, std::int32_t count, Take take) const;

    // A matching measure's distance from the objects' presence bits.
    double matching_distance(std::int32_t x, std::int32_t y) const;

    const DataRows* rows_;
    std::size_t stride_;           // the object count rounded up to whole groups of lanes
    std::vector<double> columns_;  // Euclidean measures: column k of object i at k * stride_ + i
    // Matching measures with columns: bit k % 64 of word k / 64 of an
    // object's `words_` words is set where its number k is present (nonzero).
    std::size_t words_ = 0;
    std::vector<std::uint64_t> presence_;
};

// The distances from one object to every object still alone (a cluster of
// one), measured from the rows as RowDistances measures them. The objects
// alone are kept side by side, by column for the Euclidean measures, and
// packed anew once half of those kept have merged, so that a merge late in
// a run measures few pairs.
class SingleObjectDistances {
public:
    explicit SingleObjectDistances(const RowDistances& distances);

    // Where object `id`, still alone, lies in what fill gives.
    std::size_t place(std::int32_t id) const { return static_cast<std::size_t>(place_[static_cast<std::size_t>(id)]); }
    // out[place(x)] = distance(object, x) for every object x still alone
    // but `object`; out has room for scratch_size() numbers.
    void fill(std::int32_t object, double* out) const;
    std::size_t scratch_size() const { return scratch_size_; }
    // Clusters `receiving` and `absorbed` merged: neither is alone now.
    void merged(std::int32_t receiving, std::int32_t absorbed);

private:
    void pack();

    const RowDistances* distances_;
    std::size_t scratch_size_;
    std::vector<std::int32_t> kept_;   // ids kept, ascending; some may have merged since they were packed
    std::vector<std::int32_t> place_;  // by id: position in kept_
    std::vector<char> alone_;          // by id
    std::size_t alone_count_;
    std::size_t stride_ = 0;           // kept_'s size rounded up to whole groups of lanes
    std::vector<double> columns_;      // Euclidean measures: column k of kept_[i] at k * stride_ + i
};

// The triangle's side of the same: its rows lie side by side already.
inline const double* lower_row(const ProximityTriangle& triangle, std::int32_t row, double*) {
    return triangle.distances.get() + row_start(row);
}
inline const double* lower_row(const RowDistances& distances, std::int32_t row, double* scratch) {
    return distances.lower_row(row, scratch);
}
inline std::size_t scratch_size(const ProximityTriangle&) { return 0; }
inline std::size_t scratch_size(const RowDistances& distances) { return distances.scratch_size(); }
inline std::int32_t object_count_of(const ProximityTriangle& triangle) { return triangle.object_count; }
inline std::int32_t object_count_of(const RowDistances& distances) { return distances.object_count(); }

}  // namespace grovelink

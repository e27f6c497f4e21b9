#include "input/row_distances.h"

#include <bit>

#include "input/distances.h"

namespace grovelink {
namespace {

// The sums side by side come in groups of eight objects.
constexpr std::size_t group = 8;

std::size_t rounded_to_groups(std::int64_t count) {
    const auto n = static_cast<std::size_t>(count < 0 ? 0 : count);
    return (n + group - 1) / group * group;
}

}  // namespace

// Euclidean measures keep a copy of the rows by column, so that one
// object's distances to many are formed in lanes, as the loader forms them.
// The matching measures depend only on which numbers are present: they keep
// that as bits, and count (matching_distance).
RowDistances::RowDistances(const DataRows& rows) : rows_(&rows), stride_(rounded_to_groups(rows.row_count)) {
    const auto count = static_cast<std::size_t>(rows.row_count);
    if (!is_euclidean(rows.measure)) {
        if (rows.column_count == 0) return;
        words_ = (static_cast<std::size_t>(rows.column_count) + 63) / 64;
        presence_.assign(count * words_, 0);
        for (std::int32_t object = 0; object < rows.row_count; ++object) {
            const double* row = rows.row(object);
            std::uint64_t* bits = presence_.data() + static_cast<std::size_t>(object) * words_;
            for (std::int32_t k = 0; k < rows.column_count; ++k) {
                if (row[k] != 0.0) bits[k / 64] |= std::uint64_t{1} << (k % 64);
            }
        }
        return;
    }
    const auto columns = static_cast<std::size_t>(rows.column_count);
    columns_.assign(columns * stride_, 0.0);
    for (std::int32_t object = 0; object < rows.row_count; ++object) {
        const double* row = rows.row(object);
        for (std::size_t k = 0; k < columns; ++k) columns_[k * stride_ + static_cast<std::size_t>(object)] = row[k];
    }
}

// The counts the loader's coefficients take, counted in words of 64
// columns: the columns present in both and in either; the coefficient and
// the distance formed from them by the very operations of
// simple_matching_coefficient and russell_rao_coefficient (distances.cpp),
// so the same double. Called only with columns (no columns: the loader's
// distance, from a coefficient of 1).
double RowDistances::matching_distance(std::int32_t x, std::int32_t y) const {
    const std::uint64_t* a = presence_.data() + static_cast<std::size_t>(x) * words_;
    const std::uint64_t* b = presence_.data() + static_cast<std::size_t>(y) * words_;
    std::int32_t both = 0;
    std::int32_t either = 0;
    for (std::size_t w = 0; w < words_; ++w) {
        both += std::popcount(a[w] & b[w]);
        either += std::popcount(a[w] | b[w]);
    }
    const std::int32_t total = rows_->column_count;
    const std::int32_t neither = total - either;
    const double coefficient = rows_->measure == Measure::simple_matching
                                   ? static_cast<double>(both + neither) / static_cast<double>(total)
                                   : static_cast<double>(both) / static_cast<double>(total);
    return 1.0 - coefficient;
}

std::uint64_t RowDistances::bytes_for(std::int64_t object_count, std::int64_t column_count) {
    return static_cast<std::uint64_t>(rounded_to_groups(object_count)) *
           static_cast<std::uint64_t>(column_count < 0 ? 0 : column_count) * sizeof(double);
}

void RowDistances::fill_row(std::int32_t object, std::int32_t end, double* out) const {
    if (columns_.empty()) {
        for (std::int32_t x = 0; x < end; ++x) {
            if (x != object) out[x] = distance(object, x);
        }
        return;
    }
    // (x - y)^2 and (y - x)^2 are the same double, so the lanes give the
    // sum of the lower object against the higher, as the loader forms it.
    const std::size_t count = rounded_to_groups(end);
    squared_distances_side_by_side(columns_.data(), stride_, count, rows_->row(object),
                                   static_cast<std::size_t>(rows_->column_count), out);
    if (rows_->measure == Measure::euclidean) square_roots(out, static_cast<std::size_t>(end), out);
}

// take(distance(x, others[q])) for q from 0 to count - 1, in that order.
// Eight distances at a time, each formed on its own as the loader forms it
// (a sum from 0.0 in column order); the eight chains of additions run side
// by side, where one alone would wait on each addition before the next.
template <typename Take>
void RowDistances::each_distance(std::int32_t x, const std::int32_t* others, std::int32_t count, Take take) const {
    std::int32_t q = 0;
    if (!columns_.empty()) {
        constexpr std::int32_t lanes = 8;
        const auto columns = static_cast<std::size_t>(rows_->column_count);
        const double* own = rows_->row(x);
        const bool square_root = rows_->measure == Measure::euclidean;
        for (; q + lanes <= count; q += lanes) {
            const double* other[lanes];
            for (std::int32_t lane = 0; lane < lanes; ++lane) other[lane] = rows_->row(others[q + lane]);
            double squares[lanes] = {};
            for (std::size_t k = 0; k < columns; ++k) {
                for (std::int32_t lane = 0; lane < lanes; ++lane) {
                    const double difference = own[k] - other[lane][k];
                    squares[lane] += difference * difference;
                }
            }
            if (square_root) square_roots(squares, lanes, squares);
            for (const double distance : squares) take(distance);
        }
    }
    for (; q < count; ++q) take(distance(x, others[q]));
}

double RowDistances::add_distances(double sum, std::int32_t x, const std::int32_t* others, std::int32_t count) const {
    each_distance(x, others, count, [&sum](double distance) { sum += distance; });
    return sum;
}

double RowDistances::largest_distance(double largest, std::int32_t x, const std::int32_t* others,
                                      std::int32_t count) const {
    each_distance(x, others, count, [&largest](double distance) {
        if (distance > largest) largest = distance;
    });
    return largest;
}

SingleObjectDistances::SingleObjectDistances(const RowDistances& distances)
    : distances_(&distances),
      scratch_size_(rounded_to_groups(distances.object_count())),
      place_(static_cast<std::size_t>(distances.object_count())),
      alone_(static_cast<std::size_t>(distances.object_count()), 1),
      alone_count_(static_cast<std::size_t>(distances.object_count())) {
    kept_.reserve(alone_count_);
    for (std::int32_t id = 0; id < distances.object_count(); ++id) kept_.push_back(id);
    pack();
}

// The objects still alone, in id order, side by side; the groups of lanes
// past the last read zeros.
void SingleObjectDistances::pack() {
    std::size_t count = 0;
    for (const std::int32_t id : kept_) {
        if (!alone_[static_cast<std::size_t>(id)]) continue;
        place_[static_cast<std::size_t>(id)] = static_cast<std::int32_t>(count);
        kept_[count++] = id;
    }
    kept_.resize(count);
    const DataRows& rows = distances_->rows();
    if (!is_euclidean(rows.measure)) return;
    stride_ = rounded_to_groups(static_cast<std::int64_t>(count));
    const auto columns = static_cast<std::size_t>(rows.column_count);
    columns_.assign(columns * stride_, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        const double* row = rows.row(kept_[i]);
        for (std::size_t k = 0; k < columns; ++k) columns_[k * stride_ + i] = row[k];
    }
}

void SingleObjectDistances::merged(std::int32_t receiving, std::int32_t absorbed) {
    for (const std::int32_t id : {receiving, absorbed}) {
        char& alone = alone_[static_cast<std::size_t>(id)];
        if (alone) --alone_count_;
        alone = 0;
    }
    if (2 * alone_count_ <= kept_.size()) pack();
}

// As RowDistances::fill_row: the lanes for the Euclidean measures, pair by
// pair for the others.
void SingleObjectDistances::fill(std::int32_t object, double* out) const {
    const DataRows& rows = distances_->rows();
    if (!is_euclidean(rows.measure)) {
        for (std::size_t i = 0; i < kept_.size(); ++i) {
            const std::int32_t x = kept_[i];
            if (x != object && alone_[static_cast<std::size_t>(x)]) out[i] = distances_->distance(object, x);
        }
        return;
    }
    squared_distances_side_by_side(columns_.data(), stride_, stride_, rows.row(object),
                                   static_cast<std::size_t>(rows.column_count), out);
    if (rows.measure == Measure::euclidean) square_roots(out, kept_.size(), out);
}

}  // namespace grovelink

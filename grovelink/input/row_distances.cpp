#include "input/row_distances.h"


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
// object's distances to many are formed in lanes, as the loader forms them;
// the other measures measure each pair on its own, as the loader does.
RowDistances::RowDistances(const DataRows& rows) : rows_(&rows), stride_(rounded_to_groups(rows.row_count)) {
    if (!is_euclidean(rows.measure)) return;
    const auto columns = static_cast<std::size_t>(rows.column_count);
    columns_.assign(columns * stride_, 0.0);
    for (std::int32_t object = 0; object < rows.row_count; ++object) {
        const double* row = rows.row(object);
        for (std::size_t k = 0; k < columns; ++k) columns_[k * stride_ + static_cast<std::size_t>(object)] = row[k];
    }
}

std::uint64_t RowDistances::bytes_for(std::int64_t object_count, std::int64_t column_count) {
    return static_cast<std::uint64_t>(rounded_to_groups(object_count)) *
           static_cast<std::uint64_t>(column_count < 0 ? 0 : column_count) * sizeof(double);
}

void RowDistances::fill_row(std::int32_t object, std::int32_t end, double* out) const {
    if (columns_.empty()) {
        for (std::int32_t x = 0; x < end; ++x) {
            if (x != object) out[x] = rows_->distance(object, x);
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

// Eight distances at a time, each formed on its own as the loader forms it
// (a sum from 0.0 in column order); the eight chains of additions run side
// by side, where one alone would wait on each addition before the next.
double RowDistances::add_distances(double sum, std::int32_t x, const std::int32_t* others, std::int32_t count) const {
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
            for (const double distance : squares) sum += distance;
        }
    }
    for (; q < count; ++q) sum += distance(x, others[q]);
    return sum;
}

}  // namespace grovelink

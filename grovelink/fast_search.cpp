#include "fast_search.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "large_pages.h"
#include "number_text.h"

namespace grovelink {
namespace {

using common::largest_finite;
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double unit_roundoff = 0x1p-53;
// Products and quotients that underflow lose up to 2^-1075 each, an amount
// that no relative bound covers; this covers every one a value goes through.
constexpr double underflow_slack = 0x1p-1000;
// Sums held as floats: a float rounding is off by at most 2^-24 of the
// number, and one that underflows loses at most 2^-150; a sum goes through
// fewer than 2^34 of them, so 2^-100 covers every loss to underflow.
constexpr double float_roundoff = 0x1p-24;
constexpr double float_underflow_slack = 0x1p-100;

// Where the pairs (partner, row), partner < row, start in the packed triangle.
std::size_t row_start(std::int32_t row) { return static_cast<std::size_t>(triangle_size(row)); }

// Exponent of the lowest set bit of a nonzero double: the value is an odd
// integer times two to this power.
int lowest_bit_exponent(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0) return -1074 + std::countr_zero(fraction);
    return biased - 1075 + std::countr_zero(fraction | (std::uint64_t{1} << 52));
}

bool is_negative_zero(double value) { return value == 0.0 && std::signbit(value); }

// Roundings that one term of a pair of clusters with `merged` members in
// all goes through, in the criterion or in the search's own sums, at most.
// The criterion adds merged(merged-1)/2 terms and divides a few times. The
// search's sums are trees over pieces: single distances, and sums of whole
// blocks taken one after the other (a within-sum taken back from an exact
// value), with no more terms than the criterion adds; above the pieces no
// term is added more than 2 * merged times.
double rounding_count(std::int64_t merged) {
    return static_cast<double>(merged * (merged - 1) / 2 + 4 * merged + 16);
}

}  // namespace

std::unique_ptr<PairSearch> FastPairSearch::create(ProximityTriangle& triangle, Linkage linkage,
                                                   std::int32_t object_count, int threads, SumWidth width) {
    if (object_count < 2) return nullptr;
    const bool extremes = linkage == Linkage::single || linkage == Linkage::complete;
    if (width == SumWidth::float_width && !extremes) {
        auto search = std::make_unique<PairTable<float>>(triangle, linkage, object_count, threads);
        if (search->usable()) return search;
        return nullptr;
    }
    auto search = std::make_unique<PairTable<double>>(triangle, linkage, object_count, threads);
    if (search->usable()) return search;
    return nullptr;
}

std::uint64_t FastPairSearch::bytes_for(std::int64_t object_count, Linkage linkage, bool may_hold_negative_zero,
                                        SumWidth width) {
    const auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(object_count, 0));
    const bool extremes = linkage == Linkage::single || linkage == Linkage::complete;
    const bool in_the_triangle = extremes && !may_hold_negative_zero;
    std::uint64_t pair_values = 0;
    if (!extremes) {
        pair_values = width == SumWidth::float_width ? CrossSums<float>::bytes_for(object_count)
                                                     : CrossSums<double>::bytes_for(object_count);
    } else if (!in_the_triangle) {
        pair_values = static_cast<std::uint64_t>(triangle_size(object_count)) * sizeof(double);
    }
    // The per-cluster tables, about a hundred bytes per cluster, and the
    // cache of exact values, at most four entries per cluster and a few
    // thousand more.
    return pair_values + n * 512 + (1 << 20);
}

template <typename Sum>
PairTable<Sum>::PairTable(ProximityTriangle& triangle, Linkage linkage, std::int32_t object_count,
                               int threads)
    : triangle_(triangle),
      criterion_(criterion_of(linkage)),
      linkage_(linkage),
      object_count_(object_count),
      alive_(static_cast<std::size_t>(object_count)),
      rows_(static_cast<std::size_t>(object_count)),
      size_(static_cast<std::size_t>(object_count), 1),
      within_(static_cast<std::size_t>(object_count), 0.0),
      within_part_(static_cast<std::size_t>(object_count)),
      version_(static_cast<std::size_t>(object_count), 0) {
    for (std::int32_t id = 0; id < object_count; ++id) alive_[static_cast<std::size_t>(id)] = id;
    measure_distances();
    if (!finite_) return;
    take_pair_values(triangle, threads);
    point_sums_ = exact_sums_ && linkage_ != Linkage::average_within;
    tabulate_radius_factors();
    scan_singleton_rows();
}

// What the intervals may assume about the distances. The averaging criteria
// need every distance finite and small enough that no sum of them can
// overflow; with no negative distance a value bounds its own error; and when
// every distance is a multiple of one power of two and their total stays
// below 2^51 of those units, every sum of them is exact in any order.
template <typename Sum>
void PairTable<Sum>::measure_distances() {
    const std::size_t count = static_cast<std::size_t>(triangle_size(object_count_));
    const double* d = triangle_.distances.get();
    if (keeps_exact_values()) {
        for (std::size_t i = 0; i < count; ++i) has_negative_zero_ = has_negative_zero_ || is_negative_zero(d[i]);
        return;
    }
    double largest = 0.0;
    double smallest = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        largest = std::max(largest, std::fabs(d[i]));
        smallest = std::min(smallest, d[i]);
    }
    // NaN slips through max and min: every distance must compare as finite.
    for (std::size_t i = 0; i < count && finite_; ++i) finite_ = std::fabs(d[i]) <= largest_finite;
    const double n = object_count_;
    const double largest_sum = narrow ? std::numeric_limits<float>::max() : largest_finite;
    finite_ = finite_ && largest < largest_sum / (4.0 * n * n);
    if (!finite_) return;
    largest_magnitude_ = largest;
    nonnegative_ = smallest >= 0.0;

    if (linkage_ == Linkage::average_within || largest == 0.0) {
        exact_sums_ = linkage_ != Linkage::average_within;
        return;
    }
    // A total of at least `largest` needs units of at least largest * 2^-51
    // (2^-23 for sums held as floats).
    const int room = narrow ? 23 : 51;
    const int coarsest_needed = std::ilogb(largest) - room;
    int unit = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < count && unit >= coarsest_needed; ++i) {
        if (d[i] != 0.0) unit = std::min(unit, lowest_bit_exponent(d[i]));
    }
    if (unit < coarsest_needed) return;
    // A float holds no multiple of a unit below its smallest subnormal.
    if (narrow && unit < -149) return;
    double total = 0.0;
    for (std::size_t i = 0; i < count; ++i) total += std::fabs(d[i]);
    exact_sums_ = total <= std::ldexp(1.0, room + unit);
}

// The pair values of singletons. Single and complete linkage turn the
// triangle into them in place unless a -0.0 among the distances means that
// some values must be evaluated again from the distances. The averaging
// methods' sums of single objects are the distances themselves.
template <typename Sum>
void PairTable<Sum>::take_pair_values(ProximityTriangle& triangle, int threads) {
    if (!keeps_exact_values()) {
        cross_sums_ = std::make_unique<CrossSums<Sum>>(triangle, object_count_, threads);
        row_values_.resize(static_cast<std::size_t>(object_count_));
        return;
    }
    const std::size_t count = static_cast<std::size_t>(triangle_size(object_count_));
    const double* d = triangle.distances.get();
    if constexpr (!narrow) {
        if (!has_negative_zero_) pair_values_ = std::move(triangle.distances);
    }
    if (!pair_values_) {
        pair_values_.reset(new Sum[count]);
        prefer_large_pages(pair_values_.get(), count * sizeof(Sum));
    }
    Sum* values = pair_values_.get();
    switch (linkage_) {
        case Linkage::single:
            // A criterion over two singletons takes the distance only when it
            // lies below its starting value.
            for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<Sum>(d[i] < largest_finite ? d[i] : largest_finite);
            break;
        default:  // complete linkage
            for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<Sum>(d[i] > -largest_finite ? d[i] : -largest_finite);
            break;
    }
}

// Calls visit(partner, value) for every current cluster partner < row, in
// ascending order.
template <typename Sum>
template <typename Visit>
void PairTable<Sum>::scan_pair_values(std::int32_t row, Visit visit) {
    if (cross_sums_) {
        // The sums are gathered first: a loop that only reads keeps many of
        // the scattered reads under way at once.
        double* values = row_values_.data();
        std::size_t count = 0;
        cross_sums_->scan_row(row, alive_, [&](std::int32_t, double value) { values[count++] = value; });
        for (std::size_t p = 0; p < count; ++p) visit(alive_[p], values[p]);
        return;
    }
    const Sum* values = pair_values_.get() + row_start(row);
    for (const std::int32_t partner : alive_) {
        if (partner >= row) break;
        visit(partner, static_cast<double>(values[partner]));
    }
}

template <typename Sum>
Sum& PairTable<Sum>::stored(std::int32_t j, std::int32_t k) {
    return j < k ? pair_values_[row_start(k) + static_cast<std::size_t>(j)]
                 : pair_values_[row_start(j) + static_cast<std::size_t>(k)];
}

template <typename Sum>
double PairTable<Sum>::approximate_value(std::int64_t size_j, std::int64_t size_k, double within, double cross) const {
    const std::int64_t merged = size_j + size_k;
    switch (linkage_) {
        case Linkage::average_between: return cross / static_cast<double>(size_j * size_k);
        case Linkage::average_within: {
            const double sum = within + cross;
            return (sum + sum) / static_cast<double>(merged * (merged - 1));
        }
        default: return (within + cross) / static_cast<double>(merged);
    }
}

// The criterion value of clusters j < k lies in the interval. For a pair of
// singletons the search's value is computed from their distance by the very
// operations of the criterion, and with exact sums the two sums agree bit
// for bit, so the interval is a point. Otherwise the radius comes from
// radius_factor_.
template <typename Sum>
typename PairTable<Sum>::Interval PairTable<Sum>::approximate_interval(std::int32_t j, std::int32_t k, double cross) const {
    const std::int32_t size_j = size_[static_cast<std::size_t>(j)];
    const std::int32_t size_k = size_[static_cast<std::size_t>(k)];
    const double within = within_[static_cast<std::size_t>(j)] + within_[static_cast<std::size_t>(k)];
    const bool singletons = size_j == 1 && size_k == 1;
    // Two single objects: a float may not hold their distance, the triangle does.
    const double cross_sum = narrow && singletons ? 0.0 + triangle_.distance(j + 1, k + 1) : cross;
    const double value = approximate_value(size_j, size_k, within, cross_sum);
    if (singletons || point_sums_) return {value, value};
    const double factor = radius_factor_[static_cast<std::size_t>(size_j + size_k)];
    const double slack = narrow ? float_underflow_slack : underflow_slack;
    const double radius = (nonnegative_ ? factor * std::fabs(value) : factor) + slack;
    return {value - radius, value + radius};
}

// Both the criterion's result and the search's value of a pair of clusters
// with N members in all are within gamma(rounding_count(N)) times the sum
// of the terms' magnitudes, over the divisor, of the true mean; twice that,
// with room to spare for forming the bound itself, is the radius. Without
// negative distances that magnitude is the value itself; with them, every
// term is at most the largest magnitude, and there are as many terms as
// units of divisor for the two means, (N - 1) / 2 for the dispersion. Sums
// held as floats add one float rounding per store of a term's partial sum:
// at most N + 1 of them, once when the pair table is filled and once per
// merge that the term's pair takes part in.
template <typename Sum>
void PairTable<Sum>::tabulate_radius_factors() {
    radius_factor_.resize(static_cast<std::size_t>(object_count_) + 1);
    for (std::int64_t merged = 2; merged <= object_count_; ++merged) {
        const double terms_per_unit =
            linkage_ == Linkage::merged_dispersion ? 0.5 * static_cast<double>(merged - 1) : 1.0;
        const double magnitude = nonnegative_ ? 1.0 : largest_magnitude_ * terms_per_unit;
        const double float_roundings = narrow ? float_roundoff * static_cast<double>(merged + 1) : 0.0;
        radius_factor_[static_cast<std::size_t>(merged)] =
            4.0 * (unit_roundoff * rounding_count(merged) + float_roundings) * magnitude;
    }
}

template <typename Sum>
typename PairTable<Sum>::RowBest PairTable<Sum>::row_from(const RowScan& scan) {
    RowBest row;
    row.partner = scan.best_partner;
    if (row.partner < 0) return row;
    row.low = scan.best.low;
    row.high = scan.best.high;
    if (scan.second_partner >= 0) {
        row.next_low = scan.second.low;
        if (scan.second.exact()) {
            row.rest_value = scan.second.low;
            row.rest_partner = scan.second_partner;
        }
    }
    return row;
}

// Every object alone: each pair's interval is the point of its value.
template <typename Sum>
void PairTable<Sum>::scan_singleton_rows() {
    for (std::int32_t row = 1; row < object_count_; ++row) {
        RowScan scan;
        scan_pair_values(row, [&](std::int32_t partner, double value) { scan.offer(interval_of(partner, row, value), partner); });
        rows_[static_cast<std::size_t>(row)] = row_from(scan);
    }
}

// Finds the row's best pairs anew; with a choice, also takes every pair
// whose interval reaches `upper`: those known exactly go straight to the
// choice, the others wait for evaluation.
template <typename Sum>
void PairTable<Sum>::rescan_row(std::int32_t row, double upper, Choice* choice) {
    RowScan scan;
    scan_pair_values(row, [&](std::int32_t partner, double value) {
        const Interval interval = interval_of(partner, row, value);
        scan.offer(interval, partner);
        if (interval.low <= upper) {
            if (interval.exact()) choice->offer(interval.low, partner, row);
            else candidates_.push_back({interval.low, partner, row});
        }
    });
    rows_[static_cast<std::size_t>(row)] = row_from(scan);
}

// Row `row` > receiving after the merge: its pair with the receiving cluster
// has the new interval [low, high], and its pair with the absorbed one is
// gone.
template <typename Sum>
void PairTable<Sum>::update_row(std::int32_t row, std::int32_t receiving, std::int32_t absorbed, double low,
                                double high) {
    RowBest& best = rows_[static_cast<std::size_t>(row)];
    if (!best.settled) {
        best.low = std::min(best.low, low);
        best.high = high;
        return;
    }
    if (best.partner == receiving || best.partner == absorbed) {
        // Every partner before the old best started strictly higher than
        // it, every one after it no lower: the merged cluster, which comes
        // before both, is the best again unless it starts higher.
        if (low <= best.low) {
            best.low = low;
            best.high = high;
            best.partner = receiving;
            if (best.rest_partner == receiving || best.rest_partner == absorbed) best.rest_partner = -1;
        } else {
            best = {std::min(low, best.next_low), high, infinity, 0.0, -1, -1, false};
        }
        return;
    }
    // The pair with the receiving cluster is one of the others: it keeps the
    // rest decided only if it cannot come before the rest's pair.
    if (best.rest_partner == receiving || best.rest_partner == absorbed || low < best.rest_value ||
        (low == best.rest_value && receiving < best.rest_partner)) {
        best.rest_partner = -1;
    }
    if (low < best.low || (low == best.low && receiving < best.partner)) {
        // The old best joins the others, and decides them when it is a point.
        if (best.low == best.high) {
            best.rest_value = best.low;
            best.rest_partner = best.partner;
        } else {
            best.rest_partner = -1;
        }
        best.next_low = std::min(best.next_low, best.low);
        best.low = low;
        best.high = high;
        best.partner = receiving;
    } else {
        best.next_low = std::min(best.next_low, low);
    }
}

template <typename Sum>
void PairTable<Sum>::merged(const ClusterTable& clusters, const ClosestPair& pair) {
    const std::int32_t receiving = alive_[static_cast<std::size_t>(pair.j)];
    const std::int32_t absorbed = alive_[static_cast<std::size_t>(pair.k)];
    const auto r = static_cast<std::size_t>(receiving);
    const auto a = static_cast<std::size_t>(absorbed);
    if (!keeps_exact_values()) within_[r] = merged_within(receiving, absorbed, pair.best);
    size_[r] += size_[a];
    within_part_[r].reset();
    ++version_[r];
    alive_.erase(alive_.begin() + pair.k);

    // The value of (x, receiving + absorbed) from those of (x, receiving) and
    // (x, absorbed). Single and complete linkage keep the first of the
    // extreme distances in their scan order; without -0.0 among the
    // distances equal extremes have equal bits, and the order of the scan
    // does not matter.
    switch (linkage_) {
        case Linkage::single:
            merge_pair_values(receiving, absorbed, pair, [](Sum& x, Sum y) { return y < x ? x = y : x; });
            break;
        case Linkage::complete:
            merge_pair_values(receiving, absorbed, pair, [](Sum& x, Sum y) { return y > x ? x = y : x; });
            break;
        default:
            cross_sums_->merge(receiving, absorbed, alive_, pair.j, merged_values_);
            break;
    }
    if (has_negative_zero_) reevaluate_zeros(clusters, receiving, pair.j);
    update_rows(receiving, absorbed, pair.j);
}

// Stores the value of every current cluster's pair with the merged one, and
// keeps each in merged_values_ by position. Before `receiving` its pairs lie
// in the receiving and the absorbed cluster's rows; after it, each lies in
// the other cluster's row, one row apart from the next.
template <typename Sum>
template <typename Merge>
void PairTable<Sum>::merge_pair_values(std::int32_t receiving, std::int32_t absorbed, const ClosestPair& pair,
                                       Merge merge) {
    Sum* values = pair_values_.get();
    Sum* receiving_row = values + row_start(receiving);
    const Sum* absorbed_row = values + row_start(absorbed);
    const std::int32_t* ids = alive_.data();
    const std::size_t count = alive_.size();
    const auto j = static_cast<std::size_t>(pair.j);
    const auto k = static_cast<std::size_t>(pair.k);  // the first position after the absorbed one
    merged_values_.resize(count);
    for (std::size_t p = 0; p < j; ++p) {
        const auto x = static_cast<std::size_t>(ids[p]);
        merged_values_[p] = merge(receiving_row[x], absorbed_row[x]);
    }
    // Reading ahead keeps many of these scattered reads under way at once.
    constexpr std::size_t read_ahead = 32;
    for (std::size_t p = j + 1; p < k; ++p) {
        if (p + read_ahead < count) {
            __builtin_prefetch(values + row_start(ids[p + read_ahead]) + static_cast<std::size_t>(receiving), 1);
        }
        Sum& value = values[row_start(ids[p]) + static_cast<std::size_t>(receiving)];
        merged_values_[p] = merge(value, absorbed_row[ids[p]]);
    }
    for (std::size_t p = k; p < count; ++p) {
        if (p + read_ahead < count) {
            const std::size_t ahead = row_start(ids[p + read_ahead]);
            __builtin_prefetch(values + ahead + static_cast<std::size_t>(receiving), 1);
            __builtin_prefetch(values + ahead + static_cast<std::size_t>(absorbed), 0);
        }
        const std::size_t start = row_start(ids[p]);
        Sum& value = values[start + static_cast<std::size_t>(receiving)];
        merged_values_[p] = merge(value, values[start + static_cast<std::size_t>(absorbed)]);
    }
}

// The approximate within-sum of the merged cluster, from the exact value
// of the merge: the dispersion times N, the mean within times the N(N-1)/2
// pairs, or the parts' within-sums and the mean between times the pairs
// between. With exact sums the parts' sums are exact and so is their total.
template <typename Sum>
double PairTable<Sum>::merged_within(std::int32_t receiving, std::int32_t absorbed, double value) const {
    const auto r = static_cast<std::size_t>(receiving);
    const auto a = static_cast<std::size_t>(absorbed);
    const double parts = within_[r] + within_[a];
    if (point_sums_) return parts + cross_sums_->value(receiving, absorbed);
    const auto size_r = static_cast<double>(size_[r]);
    const auto size_a = static_cast<double>(size_[a]);
    const double merged = size_r + size_a;
    switch (linkage_) {
        case Linkage::merged_dispersion: return value * merged;
        case Linkage::average_within: return value * (merged * (merged - 1.0) / 2.0);
        default: return parts + value * (size_r * size_a);
    }
}

// With -0.0 among the distances, a zero extreme may have either sign
// depending on the order of the scan: such a value is evaluated anew.
template <typename Sum>
void PairTable<Sum>::reevaluate_zeros(const ClusterTable& clusters, std::int32_t receiving,
                                      std::int32_t receiving_position) {
    for (std::size_t p = 0; p < alive_.size(); ++p) {
        const std::int32_t x = alive_[p];
        if (x == receiving || merged_values_[p] != 0.0) continue;
        const auto position = static_cast<std::int32_t>(p);
        const double value =
            evaluate(clusters, std::min(position, receiving_position), std::max(position, receiving_position));
        stored(x, receiving) = static_cast<Sum>(value);
        merged_values_[p] = value;
    }
}

template <typename Sum>
void PairTable<Sum>::update_rows(std::int32_t receiving, std::int32_t absorbed, std::int32_t receiving_position) {
    RowScan receiving_row;
    const auto j = static_cast<std::size_t>(receiving_position);
    for (std::size_t p = 0; p < j; ++p) {
        receiving_row.offer(interval_of(alive_[p], receiving, merged_values_[p]), alive_[p]);
    }
    rows_[static_cast<std::size_t>(receiving)] = row_from(receiving_row);
    constexpr std::size_t read_ahead = 32;
    for (std::size_t p = j + 1; p < alive_.size(); ++p) {
        if (p + read_ahead < alive_.size()) {
            __builtin_prefetch(&rows_[static_cast<std::size_t>(alive_[p + read_ahead])], 1);
        }
        const Interval interval = interval_of(receiving, alive_[p], merged_values_[p]);
        update_row(alive_[p], receiving, absorbed, interval.low, interval.high);
    }
}

// Single and complete linkage: every settled row is decided by its best
// pair, and an unsettled row matters only if it reaches the best value.
template <typename Sum>
ClosestPair PairTable<Sum>::closest_exact_pair() {
    Choice choice;
    unsettled_.clear();
    for (const std::int32_t row : alive_) {
        const RowBest& best = rows_[static_cast<std::size_t>(row)];
        if (!best.settled) unsettled_.push_back(row);
        else if (best.partner >= 0) choice.offer(best.low, best.partner, row);
    }
    for (const std::int32_t row : unsettled_) {
        const RowBest& best = rows_[static_cast<std::size_t>(row)];
        if (choice.j >= 0 && !(best.low <= choice.value)) continue;
        rescan_row(row);
        if (best.partner >= 0) choice.offer(best.low, best.partner, row);
    }
    return {position_of(choice.j), position_of(choice.k), choice.value};
}

template <typename Sum>
ClosestPair PairTable<Sum>::closest_pair(const ClusterTable& clusters) {
    if (keeps_exact_values()) return closest_exact_pair();

    // The closest pair's value is at most the lowest upper end of any
    // interval. Unsettled rows that reach below that bound are settled
    // first: their best pair may lower it.
    double upper = infinity;
    bool any = false;
    const auto lower_upper = [&](const RowBest& best) {
        if (!best.empty() && (!any || best.high < upper)) {
            upper = best.high;
            any = true;
        }
    };
    unsettled_.clear();
    for (const std::int32_t row : alive_) {
        const RowBest& best = rows_[static_cast<std::size_t>(row)];
        if (best.settled) lower_upper(best);
        else unsettled_.push_back(row);
    }
    for (const std::int32_t row : unsettled_) {
        const RowBest& best = rows_[static_cast<std::size_t>(row)];
        if (any && !(best.low <= upper)) continue;
        rescan_row(row);
        lower_upper(best);
    }

    // A row whose lowest start is a point is decided by it: every other pair
    // of the row starts no lower, and those starting as low come later. A
    // row whose other pairs all start above `upper` offers its best pair
    // alone. Any other row is scanned for the pairs that reach `upper`.
    Choice choice;
    candidates_.clear();
    for (const std::int32_t row : alive_) {
        const RowBest& best = rows_[static_cast<std::size_t>(row)];
        if (best.empty() || !(best.low <= upper)) continue;
        if (best.point()) choice.offer(best.low, best.partner, row);
        else offer_row(row, upper, choice);
    }

    // The rest in order of their lower ends, until no later one can reach
    // the best exact value or come before it at that value.
    std::sort(candidates_.begin(), candidates_.end(), [](const Candidate& x, const Candidate& y) {
        return x.low < y.low || (x.low == y.low && (x.j < y.j || (x.j == y.j && x.k < y.k)));
    });
    for (const Candidate& candidate : candidates_) {
        if (choice.j >= 0 && candidate.low > choice.value) break;
        if (!choice.beats(candidate.low, candidate.j, candidate.k)) continue;
        const double value = exact_value(clusters, candidate.j, candidate.k);
        choice.offer(value, candidate.j, candidate.k);
        settle_evaluated(candidate.j, candidate.k, value);
    }
    return {position_of(choice.j), position_of(choice.k), choice.value};
}

// The pairs of a row that could be the closest, their best pair's
// interval reaching `upper`: the best pair, and the rest's pair when the
// rest is decided; or, when other pairs start below `upper` too, every pair
// that reaches it.
template <typename Sum>
void PairTable<Sum>::offer_row(std::int32_t row, double upper, Choice& choice) {
    const RowBest& best = rows_[static_cast<std::size_t>(row)];
    if (best.settled && (best.rest_partner >= 0 || best.next_low > upper)) {
        candidates_.push_back({best.low, best.partner, row});
        if (best.rest_partner >= 0) choice.offer(best.rest_value, best.rest_partner, row);
    } else {
        rescan_row(row, upper, &choice);
    }
}

// Pair (j, k) was evaluated: when it was its row's best pair, the row may
// now be decided by a point.
template <typename Sum>
void PairTable<Sum>::settle_evaluated(std::int32_t j, std::int32_t k, double value) {
    RowBest& best = rows_[static_cast<std::size_t>(k)];
    if (!best.settled || best.partner != j || best.point()) return;
    if (best.rest_partner >= 0) {
        // Two points decide the row: the better one is its best. When that
        // is the rest's pair, what decides the others is not known.
        const bool rest_first = best.rest_value < value || (best.rest_value == value && best.rest_partner < j);
        if (rest_first) {
            best = {best.rest_value, best.rest_value, std::min(best.next_low, value), 0.0, best.rest_partner, -1, true};
        } else {
            best.low = value;
            best.high = value;
        }
    } else if (value < best.next_low) {
        best.low = value;
        best.high = value;
    }
}

template <typename Sum>
std::int32_t PairTable<Sum>::position_of(std::int32_t id) const {
    return static_cast<std::int32_t>(std::lower_bound(alive_.begin(), alive_.end(), id) - alive_.begin());
}

// The criterion's value for current clusters j < k, kept until either changes.
template <typename Sum>
double PairTable<Sum>::exact_value(const ClusterTable& clusters, std::int32_t j, std::int32_t k) {
    const std::uint32_t version_j = version_[static_cast<std::size_t>(j)];
    const std::uint32_t version_k = version_[static_cast<std::size_t>(k)];
    const std::uint64_t key = (static_cast<std::uint64_t>(j) << 32) | static_cast<std::uint32_t>(k);
    const auto found = exact_cache_.find(key);
    if (found != exact_cache_.end() && found->second.first_version == version_j &&
        found->second.second_version == version_k) {
        return found->second.value;
    }
    const double value = evaluate(clusters, position_of(j), position_of(k));
    if (exact_cache_.size() > 4 * alive_.size() + 4096) exact_cache_.clear();
    exact_cache_[key] = {value, version_j, version_k};
    return value;
}

template <typename Sum>
double PairTable<Sum>::evaluate(const ClusterTable& clusters, std::int32_t first_position,
                                std::int32_t second_position) {
    const ClusterList first = clusters.list(first_position);
    const ClusterList second = clusters.list(second_position);
    if (linkage_ != Linkage::average_within) return criterion_(triangle_, first, second);
    return average_within_from_parts(triangle_, first, second, within_part(clusters, first.first() - 1, first_position),
                                     within_part(clusters, second.first() - 1, second_position));
}

// cluster_dispersion times the member count, as average_within_linkage
// forms it, once per cluster.
template <typename Sum>
double PairTable<Sum>::within_part(const ClusterTable& clusters, std::int32_t id, std::int32_t position) {
    std::optional<double>& part = within_part_[static_cast<std::size_t>(id)];
    if (!part) {
        const ClusterList cluster = clusters.list(position);
        part = cluster_dispersion(triangle_, cluster) * static_cast<double>(cluster.count);
    }
    return *part;
}

template class PairTable<double>;
template class PairTable<float>;

}  // namespace grovelink

#include "search/averaging_search.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "search/averaging_methods.h"
#include "search/decided_text.h"
#include "number_text.h"
#include "platform/worker_threads.h"
#include "search/twin_objects.h"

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

// Exponent of the lowest set bit of a nonzero double: the value is an odd
// integer times two to this power.
int lowest_bit_exponent(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0) return -1074 + std::countr_zero(fraction);
    return biased - 1075 + std::countr_zero(fraction | (std::uint64_t{1} << 52));
}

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

// The cache keeps up to four values per current cluster and a few thousand
// more: room for that many with all objects still alone.
std::size_t exact_cache_room(std::int64_t object_count) {
    return 4 * static_cast<std::size_t>(std::max<std::int64_t>(object_count, 0)) + 4097;
}

// Values of pairs of clusters of twins: two per object and a few thousand.
std::size_t twin_values_room(std::int64_t object_count) {
    return 2 * static_cast<std::size_t>(std::max<std::int64_t>(object_count, 0)) + 2048;
}

// Whether the search reads a merge's value beyond handing it on to the
// run, which only prints it: AverageWithin and MergedDispersion form the
// merged cluster's within-sum from it (merged_within), and their intervals
// count on that sum coming from the exact value. AverageBetween's values
// take in no within-sum.
template <typename Method>
constexpr bool merge_value_feeds_sums = !std::is_same_v<Method, AverageBetween>;

// Classes of twins matter only where some class has two members or more
// and the intervals are not all points already.
template <typename Distances>
std::vector<std::int32_t> twin_classes_for(const Distances& distances, std::int32_t object_count, bool point_sums) {
    if (point_sums) return {};
    std::vector<std::int32_t> classes = twin_classes(distances, object_count);
    for (std::int32_t id = 0; id < object_count; ++id) {
        if (classes[static_cast<std::size_t>(id)] != id) return classes;
    }
    return {};
}

}  // namespace

template <typename Method, typename Sum, typename Distances>
std::unique_ptr<PairSearch> AveragingSearch<Method, Sum, Distances>::create(const Source& source,
                                                                            std::int32_t object_count, int threads,
                                                                            std::size_t candidate_batch,
                                                                            MergeValues merge_values) {
    HeldDistances distances(source);
    std::vector<RowBest> rows(static_cast<std::size_t>(object_count));
    const std::optional<DistanceBounds> bounds = measure_distances(distances, object_count, threads, rows);
    if (!bounds) return nullptr;
    if (candidate_batch == 0) candidate_batch = candidate_batch_for(object_count);
    std::vector<std::int32_t> twin_class = twin_classes_for(distances, object_count, bounds->point_sums);
    std::unique_ptr<AveragingSearch> search(new AveragingSearch(std::move(distances), object_count, *bounds,
                                                                candidate_batch, merge_values, std::move(twin_class),
                                                                std::move(rows)));
    search->cross_.back_pool(threads);
    return search;
}

template <typename Method, typename Sum, typename Distances>
std::size_t AveragingSearch<Method, Sum, Distances>::candidate_batch_for(std::int32_t object_count) {
    return 2 * static_cast<std::size_t>(std::max(object_count, 0)) + 32768;
}

template <typename Method, typename Sum, typename Distances>
std::uint64_t AveragingSearch<Method, Sum, Distances>::bytes_for(std::int64_t object_count) {
    const auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(object_count, 0));
    // The tables by cluster, about 130 bytes per cluster; the cache of exact
    // values, 192 bytes per cluster and 200 KB; the candidates, a batch and
    // a row of them, 48 bytes per cluster and 512 KB; the classes of twins,
    // their sums of equal terms and their pairs' values, 130 bytes per
    // cluster and 100 KB (finding the classes takes about 24 bytes per
    // object before any of the others exist): within 512 bytes per cluster
    // and 1 MiB.
    return CrossSums<Sum>::bytes_for(object_count) + n * 512 + (1 << 20);
}

template <typename Method, typename Sum, typename Distances>
AveragingSearch<Method, Sum, Distances>::AveragingSearch(HeldDistances distances, std::int32_t object_count,
                                              const DistanceBounds& bounds, std::size_t candidate_batch,
                                              MergeValues merge_values, std::vector<std::int32_t> twin_class,
                                                         std::vector<RowBest> rows)
    : distances_(std::move(distances)),
      bounds_(bounds),
      object_count_(object_count),
      method_(object_count),
      cross_(distances_, object_count),
      alive_(static_cast<std::size_t>(object_count)),
      rows_(std::move(rows)),
      size_(static_cast<std::size_t>(object_count), 1),
      within_(static_cast<std::size_t>(object_count), 0.0),
      version_(static_cast<std::size_t>(object_count), 0),
      exact_cache_(exact_cache_room(object_count)),
      twins_(!twin_class.empty()),
      twin_class_(std::move(twin_class)),
      twin_values_(twins_ ? twin_values_room(object_count) : 0),
      equal_terms_sums_(twins_ ? static_cast<std::size_t>(object_count) : 0),
      class_term_(twins_ ? static_cast<std::size_t>(object_count) : 0),
      candidate_batch_(candidate_batch),
      text_decided_allowed_(merge_values == MergeValues::text_decided_allowed && !merge_value_feeds_sums<Method>) {
    for (std::int32_t id = 0; id < object_count; ++id) alive_[static_cast<std::size_t>(id)] = id;
    unsettled_.reserve(alive_.size());
    merged_sums_.reserve(alive_.size());
    merged_intervals_.reserve(alive_.size());
    row_sums_.reserve(alive_.size());
    row_intervals_.reserve(alive_.size());
    candidates_.reserve(candidate_batch_ + alive_.size());
    for (std::int32_t id = 0; id < object_count && twins_; ++id) {
        const std::int32_t twin_class = twin_class_[static_cast<std::size_t>(id)];
        if (twin_class != id) class_term_[static_cast<std::size_t>(twin_class)] = distances_.distance(id, twin_class);
    }
    tabulate_radius_factors();
}

// The averaging criteria need every finite distance small enough that no
// sum of them can overflow, and no distance NaN or -infinity; +infinity is
// allowed (the sum of a pair is then +infinity exactly when one of its
// terms is, in any order). With no negative distance a value bounds its own
// error; and when every finite distance is a multiple of one power of two
// and their total stays below 2^51 of those units (2^23 for floats), every
// sum of them is exact in any order.
template <typename Method, typename Sum, typename Distances>
std::optional<DistanceBounds> AveragingSearch<Method, Sum, Distances>::measure_distances(
    const Distances& distances, std::int32_t object_count, int threads, std::vector<RowBest>& rows) {
    // The largest finite magnitude, the smallest distance, and whether some
    // is +infinity or below -infinity's rank (NaN or -infinity: NaN slips
    // through max and min, -infinity through the largest magnitude), over
    // blocks of rows on the threads: none of these depends on the order.
    // The same walk finds every row's best pair with all objects alone:
    // each pair's interval is the point of the criterion's value for two
    // objects, formed from their distance as interval_of forms it (a -0.0
    // enters the sums as +0.0), as a double whatever the width of the sums.
    struct Extremes {
        double largest = 0.0;
        double smallest = 0.0;
        bool allowed = true;
        bool infinite = false;
    };
    constexpr std::int32_t rows_per_piece = 256;
    const std::int64_t pieces = (object_count + rows_per_piece - 1) / rows_per_piece;
    std::vector<Extremes> of_piece(static_cast<std::size_t>(pieces));
    run_pieces(threads, pieces, [&](std::int64_t piece) {
        Extremes extremes;
        std::vector<double> scratch(scratch_size(distances));
        const auto first = static_cast<std::int32_t>(piece * rows_per_piece);
        const std::int32_t end = std::min(object_count, first + rows_per_piece);
        for (std::int32_t row = std::max(first, 1); row < end; ++row) {
            const double* d = lower_row(distances, row, scratch.data());
            rows[static_cast<std::size_t>(row)] = singleton_row(d, row, [](double distance) {
                return Method::approximate_value(1, 1, 0.0, 0.0 + distance);
            });
            for (std::int32_t i = 0; i < row; ++i) {
                const double magnitude = std::fabs(d[i]);
                if (magnitude <= largest_finite) extremes.largest = std::max(extremes.largest, magnitude);
                extremes.smallest = std::min(extremes.smallest, d[i]);
                extremes.allowed = extremes.allowed && d[i] > -infinity;
                extremes.infinite = extremes.infinite || d[i] == infinity;
            }
        }
        of_piece[static_cast<std::size_t>(piece)] = extremes;
    });
    Extremes all;
    for (const Extremes& extremes : of_piece) {
        all.largest = std::max(all.largest, extremes.largest);
        all.smallest = std::min(all.smallest, extremes.smallest);
        all.allowed = all.allowed && extremes.allowed;
        all.infinite = all.infinite || extremes.infinite;
    }
    const double largest = all.largest;
    const double n = object_count;
    const double largest_sum = narrow ? std::numeric_limits<float>::max() : largest_finite;
    if (!all.allowed || !(largest < largest_sum / (4.0 * n * n))) return std::nullopt;

    DistanceBounds bounds;
    bounds.infinite = all.infinite;
    bounds.largest_magnitude = largest;
    bounds.nonnegative = all.smallest >= 0.0;
    if (!Method::sums_give_points) return bounds;
    if (largest == 0.0) {
        bounds.point_sums = true;
        return bounds;
    }
    // A total of at least `largest` needs units of at least largest * 2^-51
    // (2^-23 for sums held as floats). Ordinary distances show a finer unit
    // within the first few, which ends the walk.
    const int room = narrow ? 23 : 51;
    const int coarsest_needed = std::ilogb(largest) - room;
    int unit = std::numeric_limits<int>::max();
    std::vector<double> scratch(scratch_size(distances));
    for (std::int32_t row = 1; row < object_count && unit >= coarsest_needed; ++row) {
        const double* d = lower_row(distances, row, scratch.data());
        for (std::int32_t i = 0; i < row && unit >= coarsest_needed; ++i) {
            if (d[i] != 0.0 && d[i] != infinity) unit = std::min(unit, lowest_bit_exponent(d[i]));
        }
    }
    if (unit < coarsest_needed) return bounds;
    // A float holds no multiple of a unit below its smallest subnormal.
    if (narrow && unit < -149) return bounds;
    // Every partial sum is exact while the total stays within the bound, so
    // the order of the additions does not change the answer.
    double total = 0.0;
    for (std::int32_t row = 1; row < object_count; ++row) {
        const double* d = lower_row(distances, row, scratch.data());
        for (std::int32_t i = 0; i < row; ++i) {
            if (d[i] != infinity) total += std::fabs(d[i]);
        }
    }
    bounds.point_sums = total <= std::ldexp(1.0, room + unit);
    return bounds;
}

// The interval of clusters j < k: the approximate value from the sums, with
// the radius of radius_factor_ unless the value is exact. An approximate
// value of +infinity is exact: the sums are +infinity exactly when a term
// is, and so is then the criterion's value. Two single objects take their
// distance itself, which a float may not hold: `cross` when the caller has
// it as a double (`distance_given`, a row scan's), else measured again.
template <typename Method, typename Sum, typename Distances>
Interval AveragingSearch<Method, Sum, Distances>::interval_of(std::int32_t j, std::int32_t k, double cross,
                                                              bool distance_given) {
    const std::int32_t size_j = size_[static_cast<std::size_t>(j)];
    const std::int32_t size_k = size_[static_cast<std::size_t>(k)];
    const double within = within_[static_cast<std::size_t>(j)] + within_[static_cast<std::size_t>(k)];
    const bool singletons = size_j == 1 && size_k == 1;
    const double cross_sum = narrow && singletons && !distance_given ? 0.0 + distances_.distance(j, k) : cross;
    const double value = Method::approximate_value(size_j, size_k, within, cross_sum);
    if (singletons || bounds_.point_sums) return {value, value};
    // Out of line, so that the usual path calls nothing: most clusters of
    // two or more hold objects of different classes, and no pair with one
    // of them has a twin value.
    if (value == infinity || (twins_ && of_one_class(j) && of_one_class(k))) [[unlikely]] {
        return special_interval_of(j, k, value);
    }
    return radius_interval(size_j + size_k, value);
}

template <typename Method, typename Sum, typename Distances>
Interval AveragingSearch<Method, Sum, Distances>::radius_interval(std::int32_t merged, double value) const {
    const double factor = radius_factor_[static_cast<std::size_t>(merged)];
    const double slack = narrow ? float_underflow_slack : underflow_slack;
    const double radius = (bounds_.nonnegative ? factor * std::fabs(value) : factor) + slack;
    return {value - radius, value + radius};
}

// The point +infinity, or the point of a pair of clusters of twins whose
// value is known, else the interval around the approximate value.
template <typename Method, typename Sum, typename Distances>
[[gnu::noinline]] Interval AveragingSearch<Method, Sum, Distances>::special_interval_of(std::int32_t j, std::int32_t k,
                                                                            double value) {
    if (value == infinity) return {value, value};
    if (!twins_) return radius_interval(size_[static_cast<std::size_t>(j)] + size_[static_cast<std::size_t>(k)], value);
    if (const std::optional<double> twin_value = twin_pair_value(j, k, false)) return {*twin_value, *twin_value};
    return radius_interval(size_[static_cast<std::size_t>(j)] + size_[static_cast<std::size_t>(k)], value);
}

// The criterion's value of clusters j < k when each is made of twins of one
// class: every pair with the same classes and member counts has it, so it
// is found once for them all (while the table keeps it). For two clusters
// of one class it is found at once, from the sums of equal terms where the
// method allows; for two classes only once some pair of them has been
// evaluated (`evaluate` false), since most such pairs never need it.
template <typename Method, typename Sum, typename Distances>
std::optional<double> AveragingSearch<Method, Sum, Distances>::twin_pair_value(std::int32_t j, std::int32_t k, bool evaluate) {
    const std::int32_t class_j = twin_class_[static_cast<std::size_t>(j)];
    const std::int32_t class_k = twin_class_[static_cast<std::size_t>(k)];
    if (class_j < 0 || class_k < 0) return std::nullopt;
    const TwinPairValues::Key key{class_j, class_k, size_[static_cast<std::size_t>(j)], size_[static_cast<std::size_t>(k)]};
    if (const std::optional<double> kept = twin_values_.find(key)) return kept;
    if (class_j != class_k && !evaluate) return std::nullopt;
    std::optional<double> value;
    if (class_j == class_k) {
        value = Method::value_of_equal_terms(key.first_count, key.second_count,
                                             [&](std::int64_t count) { return equal_terms_sum(class_j, count); });
    }
    if (!value) value = method_.evaluate(distances_, *clusters_, position_of(alive_, j), position_of(alive_, k));
    twin_values_.keep(key, *value);
    return value;
}

// The sum of `count` terms from 0.0, each the within distance of the class
// (which has two members at least), added one after the other: carried on
// from the longest sum of the class so far, or started anew when a shorter
// one is asked for.
template <typename Method, typename Sum, typename Distances>
double AveragingSearch<Method, Sum, Distances>::equal_terms_sum(std::int32_t twin_class, std::int64_t count) {
    EqualTermsSum& kept = equal_terms_sums_[static_cast<std::size_t>(twin_class)];
    if (count < kept.count) kept = {};
    if (kept.count < count) {
        const double term = class_term_[static_cast<std::size_t>(twin_class)];
        double sum = kept.sum;
        for (std::int64_t i = kept.count; i < count; ++i) sum += term;
        kept = {count, sum};
    }
    return kept.sum;
}

// Both the criterion's result and the search's value of a pair of clusters
// with N members in all are within gamma(rounding_count(N)) times the sum
// of the terms' magnitudes, over the divisor, of the true mean; twice that,
// with room to spare for forming the bound itself, is the radius. Without
// negative distances that magnitude is the value itself; with them, every
// term is at most the largest magnitude, and there are terms_per_unit terms
// per unit of divisor. Sums held as floats add one float rounding per store
// of a term's partial sum: at most N + 1 of them, once when the sums are
// filled and once per merge that the term's pair takes part in.
template <typename Method, typename Sum, typename Distances>
void AveragingSearch<Method, Sum, Distances>::tabulate_radius_factors() {
    radius_factor_.resize(static_cast<std::size_t>(object_count_) + 1);
    for (std::int64_t merged = 2; merged <= object_count_; ++merged) {
        const double magnitude = bounds_.nonnegative ? 1.0 : bounds_.largest_magnitude * Method::terms_per_unit(merged);
        const double float_roundings = narrow ? float_roundoff * static_cast<double>(merged + 1) : 0.0;
        radius_factor_[static_cast<std::size_t>(merged)] =
            4.0 * (unit_roundoff * rounding_count(merged) + float_roundings) * magnitude;
    }
}

// Finds the row's best pairs anew; with a choice, also takes every pair
// whose interval reaches `upper`: those known exactly go straight to the
// choice, the others wait for evaluation. The row's sums are gathered
// first and their intervals formed in a loop of their own, so that the
// divisions of many pairs are under way at once, and only then offered.
template <typename Method, typename Sum, typename Distances>
void AveragingSearch<Method, Sum, Distances>::rescan_row(std::int32_t row, double upper, Choice* choice) {
    // The partners lie at positions 0, 1, ... of alive_, in scan order.
    row_sums_.clear();
    cross_.scan_row(row, alive_, [&](std::int32_t, double cross) { row_sums_.push_back(cross); });
    const std::size_t count = row_sums_.size();
    row_intervals_.resize(count);
    for (std::size_t p = 0; p < count; ++p) row_intervals_[p] = interval_of(alive_[p], row, row_sums_[p], true);
    RowScan scan;
    for (std::size_t p = 0; p < count; ++p) {
        const Interval interval = row_intervals_[p];
        const std::int32_t partner = alive_[p];
        scan.offer(interval, partner);
        if (interval.low <= upper) {
            if (interval.exact()) choice->offer(interval.low, partner, row);
            else candidates_.push_back({interval.low, partner, row});
        }
    }
    rows_[static_cast<std::size_t>(row)] = row_from(scan);
}

template <typename Method, typename Sum, typename Distances>
void AveragingSearch<Method, Sum, Distances>::merged(const ClusterTable& clusters, const ClosestPair& pair) {
    clusters_ = &clusters;
    const std::int32_t receiving = alive_[static_cast<std::size_t>(pair.j)];
    const std::int32_t absorbed = alive_[static_cast<std::size_t>(pair.k)];
    const auto r = static_cast<std::size_t>(receiving);
    const auto a = static_cast<std::size_t>(absorbed);
    if (twins_ && twin_class_[r] != twin_class_[a]) twin_class_[r] = -1;
    within_[r] = merged_within(receiving, absorbed, pair.best);
    size_[r] += size_[a];
    method_.merged(receiving);
    if (twins_ && twin_class_[r] >= 0) {
        method_.equal_terms_within(receiving, size_[r],
                                   [&](std::int64_t count) { return equal_terms_sum(twin_class_[r], count); });
    }
    ++version_[r];
    alive_.erase(alive_.begin() + pair.k);
    cross_.merge(receiving, absorbed, alive_, pair.j, merged_sums_);
    form_merged_intervals(receiving, static_cast<std::size_t>(pair.j));
    update_rows(rows_, alive_, receiving, absorbed, pair.j, merged_intervals_);
}

// The intervals of the merged cluster's pairs, by position in alive_, from
// merged_sums_: interval_of's, formed in a loop of their own so that the
// divisions of many pairs are under way at once, where each row's update
// would otherwise wait for its own. The merged cluster has two members or
// more, so no pair is of two single objects; where no interval is a point
// or special (no pair has a twin value when the merged cluster holds
// objects of different classes), each is the radius around the approximate
// value (the same doubles whichever cluster of the pair is named first).
// The entry at the receiving cluster's own position means nothing.
template <typename Method, typename Sum, typename Distances>
void AveragingSearch<Method, Sum, Distances>::form_merged_intervals(std::int32_t receiving,
                                                                    std::size_t receiving_position) {
    const std::size_t count = alive_.size();
    merged_intervals_.resize(count);
    if (bounds_.point_sums || bounds_.infinite || (twins_ && of_one_class(receiving))) {
        for (std::size_t p = 0; p < count; ++p) {
            const std::int32_t x = alive_[p];
            if (p < receiving_position) merged_intervals_[p] = interval_of(x, receiving, merged_sums_[p]);
            else if (p > receiving_position) merged_intervals_[p] = interval_of(receiving, x, merged_sums_[p]);
        }
        return;
    }
    const std::int32_t size_r = size_[static_cast<std::size_t>(receiving)];
    const double within_r = within_[static_cast<std::size_t>(receiving)];
    for (std::size_t p = 0; p < count; ++p) {
        if (p == receiving_position) continue;
        const auto x = static_cast<std::size_t>(alive_[p]);
        const std::int32_t size_x = size_[x];
        const double value = Method::approximate_value(size_x, size_r, within_[x] + within_r, merged_sums_[p]);
        merged_intervals_[p] = radius_interval(size_x + size_r, value);
    }
}

// The approximate within-sum of the merged cluster, from the exact value of
// the merge. With exact sums the parts' sums are exact and so is their
// total.
template <typename Method, typename Sum, typename Distances>
double AveragingSearch<Method, Sum, Distances>::merged_within(std::int32_t receiving, std::int32_t absorbed, double value) const {
    const auto r = static_cast<std::size_t>(receiving);
    const auto a = static_cast<std::size_t>(absorbed);
    const double parts = within_[r] + within_[a];
    if (bounds_.point_sums) return parts + cross_.value(receiving, absorbed);
    return Method::merged_within(value, static_cast<double>(size_[r]), static_cast<double>(size_[a]), parts);
}

template <typename Method, typename Sum, typename Distances>
ClosestPair AveragingSearch<Method, Sum, Distances>::closest_pair(const ClusterTable& clusters) {
    clusters_ = &clusters;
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
    // Rows decided by a point offer it at once: an unsettled row none of
    // whose pairs can beat the choice so far is left as it is.
    Choice choice;
    unsettled_.clear();
    for (const std::int32_t row : alive_) {
        const RowBest& best = rows_[static_cast<std::size_t>(row)];
        if (!best.settled) {
            unsettled_.push_back(row);
            continue;
        }
        lower_upper(best);
        if (best.point()) choice.offer(best.low, best.partner, row);
    }
    // A row that starts at the bound cannot lower it.
    for (const std::int32_t row : unsettled_) {
        const RowBest& best = rows_[static_cast<std::size_t>(row)];
        if ((any && !(best.low < upper)) || !choice.may_beat(best.low, best.unsettled_floor(), row)) continue;
        rescan_row(row);
        lower_upper(best);
        if (best.point()) choice.offer(best.low, best.partner, row);
    }

    // A row whose lowest start is a point is decided by it (and has offered
    // it above): every other pair of the row starts no lower, and those
    // starting as low come later. A row whose other pairs all start above
    // `upper` offers its best pair alone. Any other row is scanned for the
    // pairs that reach `upper`.
    candidates_.clear();
    for (const std::int32_t row : alive_) {
        // A row adds at most one candidate per current cluster; a batch that
        // has no room left for that many is evaluated first.
        if (candidates_.size() >= candidate_batch_) evaluate_candidates(clusters, choice, false);
        const RowBest& best = rows_[static_cast<std::size_t>(row)];
        if (best.empty() || best.point() || !(best.low <= upper)) continue;
        if (best.settled || choice.may_beat(best.low, best.unsettled_floor(), row)) offer_row(row, upper, choice);
    }
    evaluate_candidates(clusters, choice, true);
    return {position_of(alive_, choice.j), position_of(alive_, choice.k), choice.value};
}

// The candidates gathered, in order of their lower ends, until no later one
// can reach the best exact value or come before it at that value. The
// choice only ever improves, so a candidate passed over in one batch could
// not have won at the end either: evaluating the pairs batch by batch ends
// with the choice that one batch of them all gives, only with more
// evaluations where an early batch holds pairs a later one would have
// ruled out. Evaluating a pair settles only its own row, which the step has
// passed already. The last batch may decide the step without evaluating
// (decide_by_text).
template <typename Method, typename Sum, typename Distances>
void AveragingSearch<Method, Sum, Distances>::evaluate_candidates(const ClusterTable& clusters, Choice& choice,
                                                       bool last_batch) {
    std::sort(candidates_.begin(), candidates_.end(), [](const Candidate& x, const Candidate& y) {
        return x.low < y.low || (x.low == y.low && (x.j < y.j || (x.j == y.j && x.k < y.k)));
    });
    if (last_batch && decide_by_text(choice)) {
        candidates_.clear();
        return;
    }
    for (const Candidate& candidate : candidates_) {
        if (choice.j >= 0 && candidate.low > choice.value) break;
        if (!choice.beats(candidate.low, candidate.j, candidate.k)) continue;
        const double value = exact_value(clusters, candidate.j, candidate.k);
        choice.offer(value, candidate.j, candidate.k);
        settle_evaluated(rows_[static_cast<std::size_t>(candidate.k)], candidate.j, value);
    }
    candidates_.clear();
}

// Makes the first candidate of the step's last batch the choice, with a
// value that prints as its exact value prints, where evaluating would
// choose it and the text of its value is certain without evaluating.
// Evaluation would choose it when its interval ends below the next
// candidate's start and below the choice so far: its value, at most that
// end, beats the choice, and every later candidate starts above it and
// is passed over. The text is certain when every double of the interval
// prints alike (value_of_decided_text). Nothing else needs the exact value:
// evaluating would settle the pair's row, which is the absorbed cluster's,
// and keep the value in caches that only spare evaluations.
// Where the search reads the merge's value (merge_value_feeds_sums), every
// value stays exact.
template <typename Method, typename Sum, typename Distances>
bool AveragingSearch<Method, Sum, Distances>::decide_by_text(Choice& choice) {
    if (!text_decided_allowed_ || candidates_.empty()) return false;
    const Candidate& first = candidates_.front();
    const Interval interval = interval_of(first.j, first.k, cross_.value(first.j, first.k));
    if (candidates_.size() > 1 && !(interval.high < candidates_[1].low)) return false;
    if (choice.j >= 0 && !(interval.high < choice.value)) return false;
    const std::optional<double> value = value_of_decided_text(interval);
    if (!value) return false;
    choice = {*value, first.j, first.k};
    ++steps_decided_by_text_;
    return true;
}

// The pairs of a row that could be the closest, their best pair's interval
// reaching `upper`: the best pair, and the rest's pair when the rest is
// decided; or, when other pairs start below `upper` too, every pair that
// reaches it.
template <typename Method, typename Sum, typename Distances>
void AveragingSearch<Method, Sum, Distances>::offer_row(std::int32_t row, double upper, Choice& choice) {
    const RowBest& best = rows_[static_cast<std::size_t>(row)];
    if (best.settled &&
        (best.rest_partner >= 0 || best.next_low > upper || !choice.may_beat(best.next_low, best.floor, row))) {
        candidates_.push_back({best.low, best.partner, row});
        if (best.rest_partner >= 0) choice.offer(best.rest_value, best.rest_partner, row);
    } else {
        rescan_row(row, upper, &choice);
    }
}

// The criterion's value for current clusters j < k, kept until either changes.
template <typename Method, typename Sum, typename Distances>
double AveragingSearch<Method, Sum, Distances>::exact_value(const ClusterTable& clusters, std::int32_t j, std::int32_t k) {
    return exact_cache_.value_or(
        j, k, version_[static_cast<std::size_t>(j)], version_[static_cast<std::size_t>(k)], 4 * alive_.size() + 4096,
        [&] {
            if (twins_) {
                if (const std::optional<double> twin_value = twin_pair_value(j, k, true)) return *twin_value;
            }
            return method_.evaluate(distances_, clusters, position_of(alive_, j), position_of(alive_, k));
        });
}

template class AveragingSearch<AverageBetween, double>;
template class AveragingSearch<AverageBetween, float>;
template class AveragingSearch<AverageWithin, double>;
template class AveragingSearch<AverageWithin, float>;
template class AveragingSearch<MergedDispersion, double>;
template class AveragingSearch<MergedDispersion, float>;
template class AveragingSearch<AverageBetween, double, RowDistances>;
template class AveragingSearch<AverageBetween, float, RowDistances>;
template class AveragingSearch<AverageWithin, double, RowDistances>;
template class AveragingSearch<AverageWithin, float, RowDistances>;
template class AveragingSearch<MergedDispersion, double, RowDistances>;
template class AveragingSearch<MergedDispersion, float, RowDistances>;

}  // namespace grovelink

#include "search/complete_linkage_search.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "input/distances.h"
#include "linkage/criteria.h"
#include "platform/large_pages.h"
#include "number_text.h"
#include "platform/worker_threads.h"
#include "search/decided_text.h"
#include "search/packed_pairs.h"

namespace grovelink {
namespace {

using common::largest_finite;

bool is_negative_zero(double value) { return value == 0.0 && std::signbit(value); }

Interval point(double value) { return {value, value}; }

// The criterion over two singletons takes the distance only when it lies
// above its starting value.
double singleton_value(double distance) { return distance > -largest_finite ? distance : -largest_finite; }

// What the first pass found in a run of rows.
struct FirstPassPiece {
    bool negative_zero = false;
    bool below_start = false;  // a distance the criterion would not take
};

constexpr std::int32_t rows_per_piece = 256;

// The different distances of a run of rows, up to `most` of them, in a
// table of fixed size: each is looked up by its bits.
class DistanceSet {
public:
    explicit DistanceSet(std::size_t most) : slots_(std::bit_ceil(2 * most + 2), empty), most_(most) {}

    // False once the set would hold too many.
    bool add(double distance) {
        const auto bits = std::bit_cast<std::uint64_t>(distance);
        if (bits == last_) return true;
        last_ = bits;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = (bits * 0x9e3779b97f4a7c15u) >> 40 & mask;; slot = (slot + 1) & mask) {
            if (slots_[slot] == bits) return true;
            if (slots_[slot] == empty) break;
        }
        if (count_ == most_) return false;
        for (std::size_t slot = (bits * 0x9e3779b97f4a7c15u) >> 40 & mask;; slot = (slot + 1) & mask) {
            if (slots_[slot] == empty) {
                slots_[slot] = bits;
                break;
            }
        }
        ++count_;
        return true;
    }
    void append_to(std::vector<double>& distances) const {
        for (const std::uint64_t bits : slots_) {
            if (bits != empty) distances.push_back(std::bit_cast<double>(bits));
        }
    }

private:
    // No distance the keys take has these bits: they are a NaN's.
    static constexpr std::uint64_t empty = ~std::uint64_t{0};
    std::vector<std::uint64_t> slots_;
    std::size_t most_;
    std::uint64_t last_ = empty;
    std::size_t count_ = 0;
};

// What one pass over a row of distances finds, every object alone:
//   - whether a distance is NaN, below zero or -0.0 (a sign bit, or bits
//     above +infinity's), and the bits of the largest finite one, read as
//     bits, which ascend with the doubles of at least +0.0;
//   - each distance's key, stored (0 for a refused one: the walk declines
//     its rows);
//   - the row's best pairs by key as RowScan finds them offered in partner
//     order: the smallest key at its first partner, and the smallest of
//     the others at its first partner.
// One pass, so that each distance is read once while in the first cache:
// a key moves the best pairs only when below the second, which after the
// first few partners is rare, so its branch is all but always foreseen.
struct RowTally {
    std::uint64_t refused = 0;
    std::uint64_t largest_bits = 0;
};

template <typename Number>
RowTally key_row(const DistanceKeys& keys, const double* distances, std::int32_t count, Number* row_keys,
                 RowBest& row) {
    constexpr std::uint64_t infinity_bits = 0x7ff0000000000000u;
    // Above every key, so that the first two partners take the places.
    constexpr std::uint64_t above_keys = std::uint64_t{1} << 32;
    RowTally tally;
    std::uint64_t best = above_keys;
    std::uint64_t second = above_keys;
    std::int32_t best_partner = -1;
    std::int32_t second_partner = -1;
    for (std::int32_t i = 0; i < count; ++i) {
        const auto bits = std::bit_cast<std::uint64_t>(distances[i]);
        const std::uint64_t refused = (bits >> 63) | static_cast<std::uint64_t>(bits > infinity_bits);
        tally.refused |= refused;
        tally.largest_bits = std::max(tally.largest_bits, bits < infinity_bits ? bits : std::uint64_t{0});
        const Number key = refused != 0 ? Number{0} : static_cast<Number>(keys.key(distances[i]));
        row_keys[i] = key;
        if (key < second) {
            if (key < best) {
                second = best;
                second_partner = best_partner;
                best = key;
                best_partner = i;
            } else {
                second = key;
                second_partner = i;
            }
        }
    }
    RowScan scan;
    if (best_partner >= 0) scan.offer(point(static_cast<double>(best)), best_partner);
    if (second_partner >= 0) scan.offer(point(static_cast<double>(second)), second_partner);
    row = row_from(scan);
    return tally;
}

// What the first walk over the rows found in a run of them.
struct KeyPassPiece {
    double largest = 0.0;  // finite
    bool allowed = true;   // every distance +0.0 or above, none NaN
    std::vector<double> distances;  // each different one, unless too many
};

}  // namespace

template <typename Number>
CompleteLinkageSearch<Number>::CompleteLinkageSearch(std::int32_t object_count, MergeValues merge_values)
    : alive_(static_cast<std::size_t>(object_count)),
      rows_(static_cast<std::size_t>(object_count)),
      groups_(static_cast<std::size_t>((object_count + group_rows - 1) / group_rows)),
      stale_(groups_.size(), 0),
      merge_values_(merge_values) {
    for (std::int32_t id = 0; id < object_count; ++id) alive_[static_cast<std::size_t>(id)] = id;
    // A merge's list never holds more than one entry per cluster: with its
    // room taken now, the run allocates nothing once it has started.
    merged_values_.reserve(alive_.size());
    stale_groups_.reserve(groups_.size());
}

template <typename Number>
std::unique_ptr<PairSearch> CompleteLinkageSearch<Number>::create(Source& source, std::int32_t object_count,
                                                                  int threads, MergeValues merge_values,
                                                                  [[maybe_unused]] std::size_t distances_told) {
    if (object_count < 2) return nullptr;
    std::unique_ptr<CompleteLinkageSearch> search(new CompleteLinkageSearch(object_count, merge_values));
    if constexpr (keyed) {
        search->distances_.emplace(source);
        if (!search->scan_first_rows(*search->distances_, threads, distances_told)) return nullptr;
        search->exact_cache_ = PairValueCache(4 * static_cast<std::size_t>(object_count) + 4096);
        search->version_.assign(static_cast<std::size_t>(object_count), 0);
        search->tied_.reserve(4 * static_cast<std::size_t>(object_count) + 4096);
    } else {
        search->triangle_ = &source;
        search->scan_first_rows(source, threads);
    }
    search->sum_up_groups();
    return search;
}

template <typename Number>
void CompleteLinkageSearch<Number>::sum_up_groups() {
    for (std::int32_t id = 0; id < static_cast<std::int32_t>(rows_.size()); ++id) {
        groups_[static_cast<std::size_t>(id / group_rows)].note(rows_[static_cast<std::size_t>(id)], id);
    }
}

// One pass over the distances, its rows shared out over the threads: every
// row's best pairs, each object still alone, from the values the criterion
// gives; then the values themselves. The distances become the values, and
// only those the criterion would not take are changed, unless a -0.0 means
// they must be kept as they are.
template <typename Number>
void CompleteLinkageSearch<Number>::scan_first_rows([[maybe_unused]] ProximityTriangle& triangle,
                                                    [[maybe_unused]] int threads) {
    if constexpr (!keyed) {
        const double* distances = triangle.distances.get();
        const auto object_count = static_cast<std::int32_t>(rows_.size());
        const std::int32_t pieces = (object_count + rows_per_piece - 1) / rows_per_piece;
        std::vector<FirstPassPiece> found(static_cast<std::size_t>(pieces));
        run_pieces(threads, pieces, [&](std::int64_t piece) {
            const auto first = static_cast<std::int32_t>(piece * rows_per_piece);
            const std::int32_t end = std::min(object_count, first + rows_per_piece);
            bool negative_zero = false;
            bool below_start = false;
            for (std::int32_t row = std::max(first, 1); row < end; ++row) {
                const double* row_distances = distances + row_start(row);
                RowScan scan;
                for (std::int32_t partner = 0; partner < row; ++partner) {
                    const double d = row_distances[partner];
                    negative_zero = negative_zero || is_negative_zero(d);
                    below_start = below_start || !(d > -largest_finite);
                    scan.offer(point(singleton_value(d)), partner);
                }
                rows_[static_cast<std::size_t>(row)] = row_from(scan);
            }
            found[static_cast<std::size_t>(piece)] = {negative_zero, below_start};
        });
        has_negative_zero_ = std::any_of(found.begin(), found.end(), [](const FirstPassPiece& f) { return f.negative_zero; });
        const std::size_t count = static_cast<std::size_t>(triangle_size(object_count));
        if (has_negative_zero_) {
            values_.reset(new double[count]);
            prefer_large_pages(values_.get(), count * sizeof(double));
            std::transform(distances, distances + count, values_.get(), singleton_value);
            return;
        }
        values_ = std::move(triangle.distances);
        for (std::int32_t piece = 0; piece < pieces; ++piece) {
            if (!found[static_cast<std::size_t>(piece)].below_start) continue;
            const std::int32_t first = piece * rows_per_piece;
            double* begin = values_.get() + row_start(first);
            double* end = values_.get() + row_start(std::min(object_count, first + rows_per_piece));
            std::transform(begin, end, begin, singleton_value);
        }
    }
}

namespace {

// A bound on the distances: the matching measures' lie from 0 to 1; from
// those of object 0, a Euclidean distance is at most the sum of two of
// them, a squared one the square of that sum. The keys need no true bound:
// a distance above it takes the last finite key, and the walk looks again
// (scan_first_rows).
double likely_largest(const RowDistances& distances, std::vector<double>& scratch) {
    if (!is_euclidean(distances.rows().measure)) return 1.0;
    const std::int32_t count = distances.object_count();
    distances.fill_row(0, count, scratch.data());
    double largest = 0.0;
    for (std::int32_t x = 1; x < count; ++x) {
        const double distance = scratch[static_cast<std::size_t>(x)];
        if (distance <= largest_finite) largest = std::max(largest, distance);
    }
    const double factor = distances.rows().measure == Measure::squared_euclidean ? 4.0 : 2.0;
    return factor * largest * (1.0 + 0x1p-20);
}

}  // namespace

// One walk over the distances measured from the rows, their rows shared out
// over the threads: every pair's key and every row's best pair by key, each
// object still alone (the key of a pair of singletons is that of its value,
// the distance, and a smaller key a smaller distance); the largest finite
// distance, and every different distance while there are few. It declines
// the rows where a distance is NaN, below zero or -0.0: the criterion's
// value could then hang on the order of its comparisons. Keys spread by a
// bound that some distance passes are made again, spread by the largest.
template <typename Number>
bool CompleteLinkageSearch<Number>::scan_first_rows([[maybe_unused]] const RowDistances& distances,
                                                    [[maybe_unused]] int threads,
                                                    [[maybe_unused]] std::size_t distances_told) {
    if constexpr (keyed) {
        const auto object_count = static_cast<std::int32_t>(rows_.size());
        const std::int32_t pieces = (object_count + rows_per_piece - 1) / rows_per_piece;
        const std::size_t count = static_cast<std::size_t>(triangle_size(object_count));
        values_.reset(new Number[count]);
        prefer_large_pages(values_.get(), count * sizeof(Number));
        std::vector<KeyPassPiece> found(static_cast<std::size_t>(pieces));
        std::atomic<bool> too_many{distances_told == 0};
        const auto walk = [&](std::int64_t piece) {
            KeyPassPiece& part = found[static_cast<std::size_t>(piece)];
            part = {};
            std::vector<double> scratch(distances.scratch_size());
            std::optional<DistanceSet> set;
            if (!too_many.load(std::memory_order_relaxed)) set.emplace(distances_told);
            const auto first = static_cast<std::int32_t>(piece * rows_per_piece);
            const std::int32_t end = std::min(object_count, first + rows_per_piece);
            for (std::int32_t row = std::max(first, 1); row < end; ++row) {
                const double* d = distances.lower_row(row, scratch.data());
                Number* keys = values_.get() + row_start(row);
                const RowTally tally = key_row(keys_, d, row, keys, rows_[static_cast<std::size_t>(row)]);
                part.allowed = part.allowed && tally.refused == 0;
                part.largest = std::max(part.largest, std::bit_cast<double>(tally.largest_bits));
                if (!part.allowed) return;
                if (set && (too_many.load(std::memory_order_relaxed) ||
                            !std::all_of(d, d + row, [&](double x) { return set->add(x); }))) {
                    too_many.store(true, std::memory_order_relaxed);
                    set.reset();
                }
            }
            if (set) set->append_to(part.distances);
        };
        std::vector<double> scratch(distances.scratch_size());
        const double bound = likely_largest(distances, scratch);
        keys_ = DistanceKeys(bound, std::numeric_limits<Number>::max());
        run_pieces(threads, pieces, walk);
        double largest = 0.0;
        for (const KeyPassPiece& part : found) {
            if (!part.allowed) return false;
            largest = std::max(largest, part.largest);
        }
        if (largest > bound) {
            keys_ = DistanceKeys(largest, std::numeric_limits<Number>::max());
            run_pieces(threads, pieces, walk);
        }
        if (!too_many.load()) {
            std::vector<double> every;
            for (const KeyPassPiece& part : found) every.insert(every.end(), part.distances.begin(), part.distances.end());
            std::sort(every.begin(), every.end());
            every.erase(std::unique(every.begin(), every.end()), every.end());
            if (every.size() <= distances_told) keys_.take_distances(std::move(every));
        }
        return true;
    } else {
        return false;
    }
}

template <typename Number>
std::uint64_t CompleteLinkageSearch<Number>::bytes_for(std::int64_t object_count, bool may_hold_negative_zero) {
    const auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(object_count, 0));
    const auto pairs = static_cast<std::uint64_t>(triangle_size(object_count));
    // The per-cluster tables, under a hundred bytes per cluster, with the
    // allowance the averaging search makes.
    const std::uint64_t tables = n * 512 + (1 << 20);
    if constexpr (keyed) {
        // The keys; the cache of exact values and the list of tied pairs,
        // both for 4n + 4096 pairs; the first walk's sets of
        // different distances, at most one per run of rows and what each
        // keeps, 40 bytes per distance told.
        const std::uint64_t pieces = (n + rows_per_piece - 1) / rows_per_piece;
        return pairs * sizeof(Number) + tables + PairValueCache::bytes_for(4 * n + 4096) + (4 * n + 4096) * 8 +
               pieces * most_distances_told * 40;
    } else {
        return (may_hold_negative_zero ? pairs * sizeof(double) : 0) + tables;
    }
}

template <typename Number>
void CompleteLinkageSearch<Number>::rescan_row(std::int32_t row) {
    RowScan scan;
    const Number* values = values_.get() + row_start(row);
    for (const std::int32_t partner : alive_) {
        if (partner >= row) break;
        scan.offer(point(values[partner]), partner);
    }
    rows_[static_cast<std::size_t>(row)] = row_from(scan);
}

// Every settled row is decided by its best pair, and an unsettled row
// matters only if it reaches the best number: the groups' best pairs first,
// then the unsettled rows in ascending order.
template <typename Number>
ClosestPair CompleteLinkageSearch<Number>::closest_pair([[maybe_unused]] const ClusterTable& clusters) {
    for (const std::int32_t g : stale_groups_) sum_up_group(static_cast<std::size_t>(g));
    stale_groups_.clear();
    Choice choice;
    for (const Group& group : groups_) {
        if (group.best.j >= 0) choice.offer(group.best.value, group.best.j, group.best.k);
    }
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        const Group& group = groups_[g];
        if (!group.has_unsettled || (choice.j >= 0 && !(group.unsettled_low <= choice.value))) continue;
        settle_group(g, choice);
    }
    if constexpr (keyed) return pair_of_lowest_key(clusters, choice);
    return {position_of(alive_, choice.j), position_of(alive_, choice.k), choice.value};
}

// Every pair of the step's lowest key (choice `lowest`, the first of them
// in search order) may hold the lowest value. Where it is the only pair of
// its key, it is the step's pair, and its value may be left unevaluated
// where every distance of the key prints alike; where others share the
// key, the lowest value decides among them. No value lies below the key's
// smallest distance, so the first pair reaching it wins at once; without
// that, every pair of the key is evaluated (exact_cache_ keeps the values
// for the steps after, tied_ the pairs themselves).
template <typename Number>
ClosestPair CompleteLinkageSearch<Number>::pair_of_lowest_key(const ClusterTable& clusters, const Choice& lowest) {
    const auto key = static_cast<std::uint32_t>(lowest.value);
    const std::int32_t j = position_of(alive_, lowest.j);
    const std::int32_t k = position_of(alive_, lowest.k);
    if (keys_.exact()) return {j, k, keys_.value_of(key)};
    bool alone = true;
    if (tied_valid_ && tied_key_ == key) {
        alone = tied_.size() == 1;
    } else {
        visit_pairs_of_key(key, [&](std::int32_t pj, std::int32_t pk) {
            alone = pj == lowest.j && pk == lowest.k;
            return alone;
        });
        if (!alone) gather_tied(key);
    }
    if (alone) {
        if (merge_values_ == MergeValues::text_decided_allowed) {
            if (const std::optional<double> value = value_of_decided_text(keys_.distances_of(key))) {
                ++steps_decided_by_text_;
                return {j, k, *value};
            }
        }
        return {j, k, exact_value(clusters, lowest.j, lowest.k)};
    }
    Choice best;
    best.offer(exact_value(clusters, lowest.j, lowest.k), lowest.j, lowest.k);
    const auto offer = [&](std::int32_t pj, std::int32_t pk) {
        best.offer(exact_value(clusters, pj, pk), pj, pk);
        return true;
    };
    if (best.value != keys_.distances_of(key).low) {
        if (tied_valid_) {
            for (const TiedPair& pair : tied_) offer(pair.j, pair.k);
        } else {
            visit_pairs_of_key(key, offer);
        }
    }
    return {position_of(alive_, best.j), position_of(alive_, best.k), best.value};
}

// Takes every pair of `key` into tied_, where they fit in its room.
template <typename Number>
void CompleteLinkageSearch<Number>::gather_tied(std::uint32_t key) {
    tied_.clear();
    tied_key_ = key;
    tied_valid_ = true;
    visit_pairs_of_key(key, [&](std::int32_t pj, std::int32_t pk) {
        tied_valid_ = tied_.size() < tied_.capacity();
        if (tied_valid_) tied_.push_back({pj, pk});
        return tied_valid_;
    });
}

// The pairs of tied_key_ after a merge: those of the two merged clusters
// are gone, and the merged cluster's pairs whose number (merged_values_,
// by position) is that key join. No other pair's key changes.
template <typename Number>
void CompleteLinkageSearch<Number>::keep_tied(std::int32_t receiving, std::int32_t absorbed,
                                              std::int32_t receiving_position) {
    std::erase_if(tied_, [&](const TiedPair& pair) {
        return pair.j == receiving || pair.k == receiving || pair.j == absorbed || pair.k == absorbed;
    });
    const double at = tied_key_;
    for (std::size_t p = 0; p < alive_.size() && tied_valid_; ++p) {
        if (static_cast<std::int32_t>(p) == receiving_position || merged_values_[p] != at) continue;
        tied_valid_ = tied_.size() < tied_.capacity();
        const std::int32_t x = alive_[p];
        if (tied_valid_) tied_.push_back({std::min(x, receiving), std::max(x, receiving)});
    }
}

// Calls visit(j, k) for pairs (j, k) of ids whose key is `key`, the
// step's lowest, while it returns true. Only settled rows hold them: an
// unsettled row's pairs all lie above the lowest (closest_pair settles
// those that reach it), and so do a group's when its best lies above.
// A settled row holds its best pair, and others only if their bound
// reaches the key.
template <typename Number>
template <typename Visit>
void CompleteLinkageSearch<Number>::visit_pairs_of_key(std::uint32_t key, Visit visit) const {
    const double at = key;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        if (groups_[g].best.j < 0 || groups_[g].best.value != at) continue;
        const auto first = static_cast<std::int32_t>(g) * group_rows;
        for (auto id = std::lower_bound(alive_.begin(), alive_.end(), first);
             id != alive_.end() && *id < first + group_rows; ++id) {
            const RowBest& best = rows_[static_cast<std::size_t>(*id)];
            if (!best.settled || best.partner < 0 || best.low != at) continue;
            if (!visit(best.partner, *id)) return;
            if (!(best.next_low <= at)) continue;
            const Number* values = values_.get() + row_start(*id);
            for (const std::int32_t partner : alive_) {
                if (partner >= *id) break;
                if (values[partner] == at && partner != best.partner && !visit(partner, *id)) return;
            }
        }
    }
}

// The criterion's value for current clusters j < k (ids), kept until either
// changes.
template <typename Number>
double CompleteLinkageSearch<Number>::exact_value(const ClusterTable& clusters, std::int32_t j, std::int32_t k) {
    return exact_cache_.value_or(j, k, version_[static_cast<std::size_t>(j)], version_[static_cast<std::size_t>(k)],
                                 4 * alive_.size() + 4096, [&] {
                                     return complete_linkage_value(*distances_, clusters.list(position_of(alive_, j)),
                                                                   clusters.list(position_of(alive_, k)));
                                 });
}

// Rescans the unsettled rows of group `g` that reach the best number found
// so far, offering each, and sums the group up anew.
template <typename Number>
void CompleteLinkageSearch<Number>::settle_group(std::size_t g, Choice& choice) {
    Group& group = groups_[g];
    group.has_unsettled = false;
    const auto first = static_cast<std::int32_t>(g) * group_rows;
    auto id = std::lower_bound(alive_.begin(), alive_.end(), first);
    for (; id != alive_.end() && *id < first + group_rows; ++id) {
        const RowBest& best = rows_[static_cast<std::size_t>(*id)];
        if (!best.settled && !(choice.j >= 0 && !(best.low <= choice.value))) {
            rescan_row(*id);
            if (best.partner >= 0) choice.offer(best.low, best.partner, *id);
        }
        group.note(best, *id);
    }
}

template <typename Number>
void CompleteLinkageSearch<Number>::merged([[maybe_unused]] const ClusterTable& clusters, const ClosestPair& pair) {
    const std::int32_t receiving = alive_[static_cast<std::size_t>(pair.j)];
    const std::int32_t absorbed = alive_[static_cast<std::size_t>(pair.k)];
    alive_.erase(alive_.begin() + pair.k);
    // The number of (x, receiving + absorbed) is the larger of those of
    // (x, receiving) and (x, absorbed).
    merge_into_receiving(values_.get(), receiving, absorbed, alive_, pair.j, merged_values_,
                         [](Number& x, Number y) { return y > x ? x = y : x; });
    if constexpr (keyed) {
        ++version_[static_cast<std::size_t>(receiving)];
        if (tied_valid_) keep_tied(receiving, absorbed, pair.j);
    } else {
        if (has_negative_zero_) reevaluate_zeros(clusters, receiving, pair.j);
    }
    update_rows_marking_groups(receiving, absorbed, pair.j);
}

// Every row's best after the merge, as update_rows (row_best.h) finds it.
// A group changes only where one of its rows changes what the group sums
// up (its bound, its best pair, whether it is settled), which it rarely
// does: the number of a row's pair with the merged cluster is at least that
// of its pair with the receiving one, so it comes first only where the
// row's best pair was one of the two merged. Such groups are marked stale
// and summed up anew at the next step.
template <typename Number>
void CompleteLinkageSearch<Number>::update_rows_marking_groups(std::int32_t receiving, std::int32_t absorbed,
                                                               std::int32_t receiving_position) {
    const auto j = static_cast<std::size_t>(receiving_position);
    const double* merged = merged_values_.data();
    const std::int32_t* ids = alive_.data();
    const std::size_t count = alive_.size();
    RowScan receiving_row;
    for (std::size_t p = 0; p < j; ++p) receiving_row.offer(point(merged[p]), ids[p]);
    rows_[static_cast<std::size_t>(receiving)] = row_from(receiving_row);
    mark_stale(receiving);
    mark_stale(absorbed);
    // The rows lie scattered over the table; reading ahead keeps many of
    // those reads under way at once.
    constexpr std::size_t read_ahead = 32;
    const std::int32_t next_partner = j + 1 < count ? ids[j + 1] : 0;
    const auto after = std::lower_bound(alive_.begin(), alive_.end(), absorbed);
    const std::int32_t after_absorbed = after == alive_.end() ? std::numeric_limits<std::int32_t>::max() : *after;
    for (std::size_t p = j + 1; p < count; ++p) {
        if (p + read_ahead < count) __builtin_prefetch(&rows_[static_cast<std::size_t>(ids[p + read_ahead])], 1);
        RowBest& row = rows_[static_cast<std::size_t>(ids[p])];
        const auto low = std::bit_cast<std::uint64_t>(row.low);
        const std::int32_t partner = row.partner;
        const bool settled = row.settled;
        update_row(row, receiving, absorbed, next_partner, after_absorbed, point(merged[p]));
        if (std::bit_cast<std::uint64_t>(row.low) != low || row.partner != partner || row.settled != settled) {
            mark_stale(ids[p]);
        }
    }
}

template <typename Number>
void CompleteLinkageSearch<Number>::mark_stale(std::int32_t id) {
    const auto g = static_cast<std::size_t>(id / group_rows);
    if (stale_[g]) return;
    stale_[g] = 1;
    stale_groups_.push_back(static_cast<std::int32_t>(g));
}

template <typename Number>
void CompleteLinkageSearch<Number>::sum_up_group(std::size_t g) {
    stale_[g] = 0;
    Group sum;
    const auto first = static_cast<std::int32_t>(g) * group_rows;
    for (auto id = std::lower_bound(alive_.begin(), alive_.end(), first); id != alive_.end() && *id < first + group_rows;
         ++id) {
        sum.note(rows_[static_cast<std::size_t>(*id)], *id);
    }
    groups_[g] = sum;
}

// With -0.0 among the distances, a zero value may have either sign
// depending on the order of the scan: such a value is evaluated anew.
template <typename Number>
void CompleteLinkageSearch<Number>::reevaluate_zeros(const ClusterTable& clusters, std::int32_t receiving,
                                                     std::int32_t receiving_position) {
    for (std::size_t p = 0; p < alive_.size(); ++p) {
        const std::int32_t x = alive_[p];
        if (x == receiving || merged_values_[p] != 0.0) continue;
        const auto position = static_cast<std::int32_t>(p);
        const std::int32_t first = std::min(position, receiving_position);
        const std::int32_t second = std::max(position, receiving_position);
        const double value = complete_linkage(*triangle_, clusters.list(first), clusters.list(second));
        values_[row_start(std::max(x, receiving)) + static_cast<std::size_t>(std::min(x, receiving))] = value;
        merged_values_[p] = value;
    }
}

template class CompleteLinkageSearch<double>;
template class CompleteLinkageSearch<std::uint32_t>;
template class CompleteLinkageSearch<std::uint16_t>;

}  // namespace grovelink

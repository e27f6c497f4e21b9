#include "search/single_linkage_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "linkage/criteria.h"
#include "input/distances.h"
#include "input/sums_in_lanes.h"
#include "number_text.h"
#include "platform/worker_threads.h"

namespace grovelink {
namespace {

using common::largest_finite;

// single_linkage of two single objects: the distance when it lies below the
// starting value, the largest finite double otherwise (+infinity, NaN). The
// value of two clusters is the smallest weight between their members.
double link_weight(double distance) { return distance < largest_finite ? distance : largest_finite; }

struct Edge {
    std::int32_t a;
    std::int32_t b;
    double weight;
};

// The marks that comparing two vectors of doubles gives: a lane of all ones
// where the comparison holds, of zeros where not.
template <typename Lanes>
using MarksOf = decltype(Lanes{} < Lanes{});
using Mark = std::remove_cvref_t<decltype(MarksOf<DoublePair>{}[0])>;
static_assert(std::is_same_v<Mark, std::remove_cvref_t<decltype(MarksOf<DoubleQuad>{}[0])>>);

// One step of Prim's method over the objects not yet in the tree, fed their
// new weights a vector at a time in ascending order of position: lowers
// weight[i] to the new one where that is lower, noting `added` in from[i],
// and keeps the first position of the lowest weight. Each lane keeps the
// lowest weight it has met and the first position of it; the first of the
// lanes' positions at their lowest weight is then the first lowest of all,
// as a loop over the positions one by one finds it. No weight is NaN (each
// starts at +infinity and takes a new value only when that is lower), so
// `<` orders them; positions past the end, fed NaN, keep +infinity and are
// never the lowest.
template <typename Lanes>
class Lowering {
public:
    using Marks = MarksOf<Lanes>;
    static constexpr std::size_t lanes = sizeof(Lanes) / sizeof(double);

    [[gnu::always_inline]] Lowering(double* weight, Mark* from, std::size_t first, std::int32_t added)
        : weight_(weight), from_(from) {
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            source_[lane] = added;
            offsets_[lane] = static_cast<Mark>(lane);
            lowest_[lane] = std::numeric_limits<double>::infinity();
            lowest_at_[lane] = static_cast<Mark>(first);
        }
    }

    [[gnu::always_inline]] void operator()(std::size_t i, const Lanes& fresh) {
        Lanes w;
        Marks f;
        __builtin_memcpy(&w, weight_ + i, sizeof w);
        __builtin_memcpy(&f, from_ + i, sizeof f);
        const Marks lower = fresh < w;
        w = lower ? fresh : w;
        f = lower ? source_ : f;
        __builtin_memcpy(weight_ + i, &w, sizeof w);
        __builtin_memcpy(from_ + i, &f, sizeof f);
        const Marks better = w < lowest_;
        lowest_ = better ? w : lowest_;
        lowest_at_ = better ? offsets_ + static_cast<Mark>(i) : lowest_at_;
    }

    [[gnu::always_inline]] std::size_t first_lowest() const {
        std::size_t lane = 0;
        for (std::size_t other = 1; other < lanes; ++other) {
            if (lowest_[other] < lowest_[lane] ||
                (lowest_[other] == lowest_[lane] && lowest_at_[other] < lowest_at_[lane])) {
                lane = other;
            }
        }
        return static_cast<std::size_t>(lowest_at_[lane]);
    }

private:
    double* weight_;
    Mark* from_;
    Marks source_;
    Marks offsets_;
    Lanes lowest_;
    Marks lowest_at_;
};

// The work of one step of the tree over squared sums: the objects at
// positions first to end (a multiple of 8 from first) against the row `y`
// of the object just added. Each form below returns the first position of
// the lowest weight.
struct SumsStep {
    const double* columns;
    std::size_t stride;
    std::size_t first;
    std::size_t end;
    const double* y;
    std::size_t column_count;
    double* weight;
    Mark* from;
    std::int32_t added;
};

std::size_t lower_by_sums_two_lanes(const SumsStep& s) {
    Lowering<DoublePair> lowering(s.weight, s.from, s.first, s.added);
    sums_in_lanes<DoublePair, 4>(s.columns, s.stride, s.first, s.end, s.y, s.column_count, lowering);
    return lowering.first_lowest();
}

#if defined(__x86_64__) || defined(__i386__)
// The same four lanes wide: built for AVX2 alone (see distances.cpp), and
// called only where the processor has it.
[[gnu::target("avx2")]] std::size_t lower_by_sums_four_lanes(const SumsStep& s) {
    Lowering<DoubleQuad> lowering(s.weight, s.from, s.first, s.added);
    const std::size_t in_sixteens = s.first + (s.end - s.first) / 16 * 16;
    sums_in_lanes<DoubleQuad, 4>(s.columns, s.stride, s.first, in_sixteens, s.y, s.column_count, lowering);
    sums_in_lanes<DoubleQuad, 2>(s.columns, s.stride, in_sixteens, s.end, s.y, s.column_count, lowering);
    return lowering.first_lowest();
}
#endif

std::size_t lower_by_sums(const SumsStep& step, [[maybe_unused]] bool wide) {
#if defined(__x86_64__) || defined(__i386__)
    if (wide) return lower_by_sums_four_lanes(step);
#endif
    return lower_by_sums_two_lanes(step);
}

// The same from weights measured one by one, at positions first to end (a
// multiple of 2 from first, those past the last object NaN).
std::size_t lower_by_measures(const double* measured, double* weight, Mark* from, std::size_t first,
                              std::size_t end, std::int32_t added) {
    Lowering<DoublePair> lowering(weight, from, first, added);
    for (std::size_t i = first; i < end; i += 2) {
        DoublePair pair;
        __builtin_memcpy(&pair, measured + i, sizeof pair);
        lowering(i, pair);
    }
    return lowering.first_lowest();
}

// A minimum spanning tree of the link weights by Prim's method: `rest`
// holds the objects not yet in the tree, ascending, with the lowest weight
// from each to the tree and the tree object it comes from (positions from
// the last object on hold weight +infinity). Which of several equal edges
// the tree takes does not matter (see the levels below).
std::vector<Edge> triangle_spanning_tree(const ProximityTriangle& triangle) {
    const std::int32_t n = triangle.object_count;
    const double* d = triangle.distances.get();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    std::vector<std::int32_t> rest(static_cast<std::size_t>(n - 1));
    std::iota(rest.begin(), rest.end(), 1);
    std::vector<double> weight(rest.size() + 1, infinity);
    std::vector<Mark> from(weight.size(), 0);
    std::vector<double> measured(weight.size(), std::numeric_limits<double>::quiet_NaN());
    std::vector<Edge> edges;
    edges.reserve(rest.size());
    std::int32_t added = 0;
    while (!rest.empty()) {
        const std::size_t count = rest.size();
        const std::size_t split = static_cast<std::size_t>(std::lower_bound(rest.begin(), rest.end(), added) - rest.begin());
        // Objects below the one added read along its row, those above it
        // down its column, one row apart each.
        const double* row = d + row_start(added);
        for (std::size_t i = 0; i < split; ++i) measured[i] = link_weight(row[rest[i]]);
        constexpr std::size_t read_ahead = 16;
        for (std::size_t i = split; i < count; ++i) {
            if (i + read_ahead < count) __builtin_prefetch(d + row_start(rest[i + read_ahead]) + added, 0);
            measured[i] = link_weight(d[row_start(rest[i]) + static_cast<std::size_t>(added)]);
        }
        // The place after the last object is fed NaN when the lanes reach it.
        measured[count] = std::numeric_limits<double>::quiet_NaN();
        const std::size_t best = lower_by_measures(measured.data(), weight.data(), from.data(), 0, (count + 1) / 2 * 2, added);
        added = rest[best];
        edges.push_back({static_cast<std::int32_t>(from[best]), added, weight[best]});
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(best));
        std::copy(weight.begin() + static_cast<std::ptrdiff_t>(best + 1), weight.begin() + static_cast<std::ptrdiff_t>(count),
                  weight.begin() + static_cast<std::ptrdiff_t>(best));
        std::copy(from.begin() + static_cast<std::ptrdiff_t>(best + 1), from.begin() + static_cast<std::ptrdiff_t>(count),
                  from.begin() + static_cast<std::ptrdiff_t>(best));
        weight[count - 1] = infinity;
    }
    return edges;
}

// The same over data rows, measuring each pair as it goes, like Prim's
// method on the triangle but with the objects not yet in the tree kept in
// any order: their columns side by side (column k of rest position i at
// k * stride + i), so that the distances from the object just added to all
// of them are formed several at a time. For the Euclidean measures the tree
// is taken over the squared sums, which order the pairs as their roots do
// (a tree that is minimal for some weights is minimal for every
// nondecreasing function of them), and the root is taken for its edges only.
// Positions from the last object to the stride hold NaN columns and weight
// +infinity.
std::vector<Edge> row_spanning_tree(const DataRows& rows, int threads) {
    const std::int32_t n = rows.row_count;
    const auto p = static_cast<std::size_t>(rows.column_count);
    // Rows without columns are all at distance 0 under every measure: they
    // take the plain path, which holds no column copy to measure from.
    const bool euclidean = row_tree_keys_are_sums(rows);
    const bool wide = wide_distance_lanes_in_use();  // one choice for the run
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    std::size_t count = static_cast<std::size_t>(n - 1);
    const std::size_t stride = (count + 7) / 8 * 8;
    std::vector<std::int32_t> rest(count);
    std::iota(rest.begin(), rest.end(), 1);
    std::vector<double> weight(stride, std::numeric_limits<double>::infinity());
    std::vector<Mark> from(stride, 0);
    std::vector<double> columns(euclidean ? p * stride : 0, nan);
    for (std::size_t i = 0; euclidean && i < count; ++i) {
        const double* row = rows.row(rest[i]);
        for (std::size_t k = 0; k < p; ++k) columns[k * stride + i] = row[k];
    }
    std::vector<double> measured(euclidean ? 0 : stride, nan);
    // Each step measures the rest in parts of part_size positions (a
    // multiple of 16, so that no part's lanes reach into the next) and
    // keeps each part's first lowest weight; the first lowest of those, in
    // part order, is the first lowest of all, however many threads took the
    // parts. A team pays for waking it only on long rows.
    constexpr std::size_t part_size = 4096;
    constexpr std::int32_t fewest_for_a_team = 32768;
    std::unique_ptr<WorkerTeam> team;
    if (threads > 1 && n >= fewest_for_a_team) team = std::make_unique<WorkerTeam>(threads);
    std::vector<std::size_t> part_best((count + part_size - 1) / part_size + 1);
    std::vector<Edge> edges;
    edges.reserve(count);
    std::int32_t added = 0;
    const auto measure_part = [&](std::size_t first, std::size_t end) {
        if (euclidean) {
            return lower_by_sums({columns.data(), stride, first, first + (end - first + 7) / 8 * 8,
                                  rows.row(added), p, weight.data(), from.data(), added},
                                 wide);
        }
        for (std::size_t i = first; i < end; ++i) measured[i] = rows.distance(added, rest[i]);
        return lower_by_measures(measured.data(), weight.data(), from.data(), first, first + (end - first + 1) / 2 * 2,
                                 added);
    };
    while (count > 0) {
        const std::size_t parts = (count + part_size - 1) / part_size;
        const auto run_part = [&](std::int64_t i) {
            const std::size_t first = static_cast<std::size_t>(i) * part_size;
            part_best[static_cast<std::size_t>(i)] = measure_part(first, std::min(count, first + part_size));
        };
        if (team) {
            team->run(static_cast<std::int64_t>(parts), run_part);
        } else {
            for (std::size_t i = 0; i < parts; ++i) run_part(static_cast<std::int64_t>(i));
        }
        std::size_t best = part_best[0];
        for (std::size_t i = 1; i < parts; ++i) {
            if (weight[part_best[i]] < weight[best]) best = part_best[i];
        }
        added = rest[best];
        edges.push_back({static_cast<std::int32_t>(from[best]), added,
                         link_weight(distance_of_row_tree_key(rows, weight[best]))});
        // The last of the rest takes the place of the one added, and its
        // own place joins those past the end.
        --count;
        rest[best] = rest[count];
        weight[best] = weight[count];
        from[best] = from[count];
        weight[count] = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; euclidean && k < p; ++k) {
            columns[k * stride + best] = columns[k * stride + count];
            columns[k * stride + count] = nan;
        }
        if (!euclidean) measured[count] = nan;
    }
    return edges;
}

// The pairs of objects as a search over the triangle reads them: those of
// one level are found by their link weight. The members a component has
// absorbed so far are kept in order, to test other members against.
struct TriangleLinks {
    explicit TriangleLinks(const ProximityTriangle& of) : triangle(of) {}

    const ProximityTriangle& triangle;
    double level = 0.0;
    std::vector<std::int32_t> absorbed;

    void start_level(double value) { level = value; }
    void start_component() { absorbed.clear(); }
    void absorb(std::int32_t member) { absorbed.push_back(member); }
    std::size_t absorbed_count() const { return absorbed.size(); }

    // Whether some object of `xs` is linked at the level to some absorbed
    // member from the `from`th on.
    bool any_linked(std::span<const std::int32_t> xs, std::size_t from) const {
        for (const std::int32_t x : xs) {
            for (std::size_t j = from; j < absorbed.size(); ++j) {
                if (link_weight(triangle.distance(x, absorbed[j])) == level) return true;
            }
        }
        return false;
    }
};

double next_up(double x) { return std::nextafter(x, std::numeric_limits<double>::infinity()); }
double next_down(double x) { return std::nextafter(x, -std::numeric_limits<double>::infinity()); }

// The squared sums whose square root is `root`, as the lowest and highest
// of them: std::sqrt is correctly rounded and so never falls as its
// argument grows, which makes them a run of consecutive doubles, found by
// taking the root of the doubles about root * root themselves. None when no
// double has that root.
std::optional<std::pair<double, double>> sums_with_root(double root) {
    double sum = root * root;
    while (!(std::sqrt(sum) >= root)) sum = next_up(sum);
    while (std::sqrt(sum) > root) sum = next_down(sum);
    if (std::sqrt(sum) != root) return std::nullopt;
    double lowest = sum;
    double highest = sum;
    while (std::sqrt(next_down(lowest)) == root) lowest = next_down(lowest);
    while (std::sqrt(next_up(highest)) == root) highest = next_up(highest);
    return std::pair{lowest, highest};
}

// Absorbed members' columns in blocks of eight members, each block's
// columns side by side (column k of member j of block b at (b * p + k) * 8
// + j), places after the last member NaN; and the squared sums of some rows
// against blocks first_block to end_block of them, tested against the run
// of sums lowest to highest.
struct BlockTest {
    const double* blocks;
    std::size_t first_block;
    std::size_t end_block;
    std::span<const double* const> rows;
    std::size_t column_count;
    double lowest;
    double highest;
};

template <typename Lanes>
struct SumsBetween {
    // x - (+0.0) is x, -0.0 included: the bounds in every lane.
    [[gnu::always_inline]] SumsBetween(double low, double high) : lowest(low - Lanes{}), highest(high - Lanes{}) {}

    Lanes lowest;
    Lanes highest;
    MarksOf<Lanes> hits = {};
    [[gnu::always_inline]] void operator()(std::size_t, const Lanes& sums) {
        hits |= (sums >= lowest) & (sums <= highest);
    }
};

// Whether some sum of the blocks lies in the run; NaN sums, of the places
// after the last member, never do.
template <typename Lanes, std::size_t accumulators>
[[gnu::always_inline]] inline bool any_sum_between(const BlockTest& test) {
    constexpr std::size_t lanes = sizeof(Lanes) / sizeof(double);
    static_assert(lanes * accumulators == 8);
    SumsBetween<Lanes> between(test.lowest, test.highest);
    for (const double* y : test.rows) {
        for (std::size_t b = test.first_block; b < test.end_block; ++b) {
            sums_in_lanes<Lanes, accumulators>(test.blocks + b * test.column_count * 8, 8, 0, 8, y,
                                              test.column_count, between);
            for (std::size_t lane = 0; lane < lanes; ++lane) {
                if (between.hits[lane]) return true;
            }
        }
    }
    return false;
}

bool any_sum_between_two_lanes(const BlockTest& test) { return any_sum_between<DoublePair, 4>(test); }

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] bool any_sum_between_four_lanes(const BlockTest& test) {
    return any_sum_between<DoubleQuad, 2>(test);
}
#endif

bool any_sum_between_in_lanes(const BlockTest& test, [[maybe_unused]] bool wide) {
#if defined(__x86_64__) || defined(__i386__)
    if (wide) return any_sum_between_four_lanes(test);
#endif
    return any_sum_between_two_lanes(test);
}

// The pairs of objects measured from their rows. Under the Euclidean
// measures a pair lies at a level below the largest finite double exactly
// when its squared sum (the one squared_euclidean_distance forms) lies in
// the run of sums whose root is the level, or is the level itself for the
// squared measure; so the sums are compared without taking roots, those of
// a member against the absorbed ones several at a time, in lanes.
struct RowLinks {
    explicit RowLinks(const DataRows& of) : rows(of) {}

    const DataRows& rows;
    const bool wide = wide_distance_lanes_in_use();  // one choice for the run
    double level = 0.0;
    bool by_sums = false;
    double lowest_sum = 0.0;
    double highest_sum = 0.0;
    std::vector<std::int32_t> absorbed;
    std::vector<double> blocks;  // the absorbed members' columns, by_sums only
    std::vector<const double*> x_rows;

    void start_level(double value) {
        level = value;
        by_sums = false;
        if (!is_euclidean(rows.measure) || rows.column_count == 0 || !(value < largest_finite)) return;
        if (rows.measure == Measure::squared_euclidean) {
            by_sums = true;
            lowest_sum = highest_sum = value;
        } else if (const auto sums = sums_with_root(value)) {
            by_sums = true;
            std::tie(lowest_sum, highest_sum) = *sums;
        }
    }

    void start_component() {
        absorbed.clear();
        blocks.clear();
    }

    void absorb(std::int32_t member) {
        const std::size_t j = absorbed.size();
        absorbed.push_back(member);
        if (!by_sums) return;
        const auto p = static_cast<std::size_t>(rows.column_count);
        if (j % 8 == 0) blocks.resize(blocks.size() + p * 8, std::numeric_limits<double>::quiet_NaN());
        const double* row = rows.row(member);
        double* block = blocks.data() + j / 8 * p * 8 + j % 8;
        for (std::size_t k = 0; k < p; ++k) block[k * 8] = row[k];
    }

    std::size_t absorbed_count() const { return absorbed.size(); }

    // Whether some object of `xs` is linked at the level to some absorbed
    // member from the `from`th on. The sums test whole blocks, so members
    // of the first block before `from` are tested again: they are not
    // linked to xs, or the caller would not ask.
    bool any_linked(std::span<const std::int32_t> xs, std::size_t from) {
        if (!by_sums) {
            for (const std::int32_t x : xs) {
                for (std::size_t j = from; j < absorbed.size(); ++j) {
                    if (link_weight(rows.distance(x, absorbed[j])) == level) return true;
                }
            }
            return false;
        }
        x_rows.clear();
        for (const std::int32_t x : xs) x_rows.push_back(rows.row(x));
        return any_sum_between_in_lanes({blocks.data(), from / 8, (absorbed.size() + 7) / 8, x_rows,
                                         static_cast<std::size_t>(rows.column_count), lowest_sum, highest_sum},
                                        wide);
    }
};

// The clusters of the run so far: disjoint sets of objects, each known by
// its lowest member (its id), with its members chained for scans.
class ClusterSets {
public:
    explicit ClusterSets(std::int32_t n)
        : parent_(static_cast<std::size_t>(n)), lowest_(parent_.size()), last_(parent_.size()), next_(parent_.size(), -1) {
        std::iota(parent_.begin(), parent_.end(), 0);
        std::iota(lowest_.begin(), lowest_.end(), 0);
        std::iota(last_.begin(), last_.end(), 0);
    }

    std::int32_t root(std::int32_t x) {
        while (parent_[at(x)] != x) {
            parent_[at(x)] = parent_[at(parent_[at(x)])];
            x = parent_[at(x)];
        }
        return x;
    }

    std::int32_t id(std::int32_t root) const { return lowest_[at(root)]; }

    // Joins the clusters of two roots; the lowest member is the chain's head.
    void join(std::int32_t x, std::int32_t y) {
        if (lowest_[at(y)] < lowest_[at(x)]) std::swap(x, y);
        next_[at(last_[at(x)])] = lowest_[at(y)];
        last_[at(x)] = last_[at(y)];
        parent_[at(y)] = x;
    }

    // Calls `visit` for each member of the cluster of `root` until it returns true.
    template <typename Visit>
    bool any_member(std::int32_t root, Visit visit) const {
        for (std::int32_t x = lowest_[at(root)]; x >= 0; x = next_[at(x)]) {
            if (visit(x)) return true;
        }
        return false;
    }

private:
    static std::size_t at(std::int32_t x) { return static_cast<std::size_t>(x); }
    std::vector<std::int32_t> parent_;
    std::vector<std::int32_t> lowest_;  // by root: the lowest member, head of the chain
    std::vector<std::int32_t> last_;    // by root: the chain's last member
    std::vector<std::int32_t> next_;    // by member: the next one in the chain, -1 at its end
};

// Works out the merges, level by level of equal weight.
template <typename Links>
class MergeOrder {
public:
    MergeOrder(Links links, std::int32_t object_count, std::vector<SingleLinkageTree::Merge>& merges)
        : links_(links), sets_(object_count), merges_(merges), local_(static_cast<std::size_t>(object_count), -1) {}

    void add_level(const Edge* first, const Edge* end);

private:
    // A cluster that an edge of the level touches.
    struct Part {
        std::int32_t root;
        std::int32_t id;
        std::int32_t group;     // union-find parent among the level's parts
        std::int32_t position;  // in its component, by ascending id
    };
    using Component = std::vector<std::int32_t>;  // parts by ascending id

    std::int32_t group_of(std::int32_t part);
    // Appends the members of the cluster of `root` to `members`.
    void add_members(std::int32_t root, std::vector<std::int32_t>& members) const {
        sets_.any_member(root, [&](std::int32_t x) {
            members.push_back(x);
            return false;
        });
    }
    void merge_component(const Component& parts, const std::vector<std::pair<std::int32_t, std::int32_t>>& edges,
                         double level);

    Links links_;
    ClusterSets sets_;
    std::vector<SingleLinkageTree::Merge>& merges_;
    std::vector<std::int32_t> local_;  // by root: index in parts_ during a level, else -1
    std::vector<Part> parts_;
    std::vector<std::pair<std::int32_t, std::int32_t>> part_edges_;  // the level's edges between parts
    std::vector<std::int32_t> part_members_;  // of the parts tested so far, each part's together
};

template <typename Links>
std::int32_t MergeOrder<Links>::group_of(std::int32_t part) {
    while (parts_[static_cast<std::size_t>(part)].group != part) {
        Part& p = parts_[static_cast<std::size_t>(part)];
        p.group = parts_[static_cast<std::size_t>(p.group)].group;
        part = p.group;
    }
    return part;
}

// The clusters joined by edges of weight `level` form components. In the
// literal loop every merge of the level comes before any later one, and
// each picks the first pair in search order among the pairs at the level:
// the component with the lowest id first, all of it, its lowest cluster
// absorbing, one after the other, the lowest cluster linked to it at the
// level by some pair of members.
template <typename Links>
void MergeOrder<Links>::add_level(const Edge* first, const Edge* end) {
    const double level = first->weight;
    links_.start_level(level);
    parts_.clear();
    part_edges_.clear();
    const auto part_of = [this](std::int32_t object) {
        const std::int32_t root = sets_.root(object);
        std::int32_t& index = local_[static_cast<std::size_t>(root)];
        if (index < 0) {
            index = static_cast<std::int32_t>(parts_.size());
            parts_.push_back({root, sets_.id(root), index, 0});
        }
        return index;
    };
    for (const Edge* edge = first; edge != end; ++edge) {
        const std::int32_t x = part_of(edge->a);
        const std::int32_t y = part_of(edge->b);
        part_edges_.emplace_back(x, y);
        const std::int32_t gx = group_of(x);
        const std::int32_t gy = group_of(y);
        if (gx != gy) parts_[static_cast<std::size_t>(std::max(gx, gy))].group = std::min(gx, gy);
    }
    // Components as lists of parts, each in ascending order of id, and the
    // components in ascending order of their lowest id.
    std::vector<Component> components;
    std::vector<std::int32_t> component_of(parts_.size(), -1);
    for (std::int32_t p = 0; p < static_cast<std::int32_t>(parts_.size()); ++p) {
        std::int32_t& index = component_of[static_cast<std::size_t>(group_of(p))];
        if (index < 0) {
            index = static_cast<std::int32_t>(components.size());
            components.emplace_back();
        }
        components[static_cast<std::size_t>(index)].push_back(p);
    }
    const auto by_id = [this](std::int32_t x, std::int32_t y) {
        return parts_[static_cast<std::size_t>(x)].id < parts_[static_cast<std::size_t>(y)].id;
    };
    for (Component& component : components) {
        std::sort(component.begin(), component.end(), by_id);
        for (std::size_t i = 0; i < component.size(); ++i) {
            parts_[static_cast<std::size_t>(component[i])].position = static_cast<std::int32_t>(i);
        }
    }
    std::vector<std::int32_t> order(components.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::int32_t x, std::int32_t y) {
        return by_id(components[static_cast<std::size_t>(x)].front(), components[static_cast<std::size_t>(y)].front());
    });
    // The level's edges of each component, by positions in it.
    std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> edges(components.size());
    for (const auto& [x, y] : part_edges_) {
        const std::int32_t c = component_of[static_cast<std::size_t>(group_of(x))];
        edges[static_cast<std::size_t>(c)].emplace_back(parts_[static_cast<std::size_t>(x)].position,
                                                        parts_[static_cast<std::size_t>(y)].position);
    }
    for (const std::int32_t c : order) {
        merge_component(components[static_cast<std::size_t>(c)], edges[static_cast<std::size_t>(c)], level);
    }
    for (const Part& part : parts_) local_[static_cast<std::size_t>(part.root)] = -1;
}

template <typename Links>
void MergeOrder<Links>::merge_component(const Component& parts,
                                 const std::vector<std::pair<std::int32_t, std::int32_t>>& edges, double level) {
    const std::size_t r = parts.size();
    const auto root_at = [&](std::size_t i) { return parts_[static_cast<std::size_t>(parts[i])].root; };
    const auto id_at = [&](std::size_t i) { return parts_[static_cast<std::size_t>(parts[i])].id; };
    const std::int32_t receiving = id_at(0);
    if (r == 2) {
        merges_.push_back({receiving, id_at(1), level});
    } else {
        // The merged cluster grows from the lowest part; `linked` marks the
        // parts linked to it at the level, known from the tree's edges or
        // found by a scan of member pairs. Every pair of members is scanned
        // at most once in the whole run: at the level that first joins them.
        std::vector<std::vector<std::int32_t>> tree_links(r);
        for (const auto& [x, y] : edges) {
            tree_links[static_cast<std::size_t>(x)].push_back(y);
            tree_links[static_cast<std::size_t>(y)].push_back(x);
        }
        // A part is linked once a tree edge or a scanned pair of members ties
        // it to some absorbed part; each part is brought up to date only
        // when the search for the lowest linked part reaches it, so that
        // where most parts are linked few pairs are ever scanned. A part is
        // scanned against the members of all parts absorbed since its last
        // scan together, so that the pairs of many small parts are
        // measured several at a time.
        std::vector<char> joined(r, 0);
        std::vector<char> linked(r, 0);
        std::vector<std::size_t> checked(r, 0);  // absorbed members scanned against this part
        constexpr std::size_t not_listed = std::numeric_limits<std::size_t>::max();
        std::vector<std::size_t> members_at(r, not_listed);  // where a part's members start in part_members_
        std::vector<std::size_t> member_count(r, 0);
        links_.start_component();
        part_members_.clear();
        const auto absorb = [&](std::size_t t) {
            joined[t] = 1;
            sets_.any_member(root_at(t), [&](std::int32_t x) {
                links_.absorb(x);
                return false;
            });
            for (const std::int32_t u : tree_links[t]) linked[static_cast<std::size_t>(u)] = 1;
        };
        const auto members = [&](std::size_t u) {
            if (members_at[u] == not_listed) {
                members_at[u] = part_members_.size();
                add_members(root_at(u), part_members_);
                member_count[u] = part_members_.size() - members_at[u];
            }
            return std::span<const std::int32_t>(part_members_.data() + members_at[u], member_count[u]);
        };
        const auto is_linked = [&](std::size_t u) {
            if (!linked[u] && checked[u] < links_.absorbed_count()) {
                if (links_.any_linked(members(u), checked[u])) linked[u] = 1;
                checked[u] = links_.absorbed_count();
            }
            return linked[u] != 0;
        };
        absorb(0);
        std::size_t lowest_open = 1;  // no part below it is still to join
        for (std::size_t step = 1; step < r; ++step) {
            while (joined[lowest_open]) ++lowest_open;
            std::size_t next = lowest_open;
            while (joined[next] || !is_linked(next)) ++next;
            merges_.push_back({receiving, id_at(next), level});
            absorb(next);
        }
    }
    for (std::size_t i = 1; i < r; ++i) sets_.join(sets_.root(root_at(0)), root_at(i));
}

// A tree grown elsewhere, its keys turned into link weights as the tree
// grown here turns them.
std::vector<Edge> edges_of(const DataRows& rows, std::span<const RowTreeEdge> tree) {
    std::vector<Edge> edges;
    edges.reserve(tree.size());
    for (const RowTreeEdge& edge : tree) {
        edges.push_back({edge.a, edge.b, link_weight(distance_of_row_tree_key(rows, edge.key))});
    }
    return edges;
}

// The merges from the tree's edges, level by level of equal weight.
template <typename Links>
std::vector<SingleLinkageTree::Merge> merges_from(std::vector<Edge> edges, Links links, std::int32_t object_count) {
    std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) { return x.weight < y.weight; });
    std::vector<SingleLinkageTree::Merge> merges;
    merges.reserve(edges.size());
    MergeOrder<Links> order(links, object_count, merges);
    for (std::size_t first = 0; first < edges.size();) {
        std::size_t end = first + 1;
        while (end < edges.size() && edges[end].weight == edges[first].weight) ++end;
        order.add_level(edges.data() + first, edges.data() + end);
        first = end;
    }
    return merges;
}

}  // namespace

SingleLinkageTree::SingleLinkageTree(const ProximityTriangle& triangle, [[maybe_unused]] int threads)
    : triangle_(&triangle) {
    if (triangle.object_count < 2) return;
    merges_ = merges_from(triangle_spanning_tree(triangle), TriangleLinks(triangle), triangle.object_count);
}

SingleLinkageTree::SingleLinkageTree(const DataRows& rows, int threads, std::span<const RowTreeEdge> given_tree)
    : rows_(&rows) {
    if (rows.row_count < 2) return;
    merges_ = merges_from(given_tree.empty() ? row_spanning_tree(rows, threads) : edges_of(rows, given_tree),
                          RowLinks(rows), rows.row_count);
}

std::uint64_t SingleLinkageTree::bytes_for(std::int64_t object_count) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(object_count, 0)) * 160 + (1 << 16);
}

std::uint64_t SingleLinkageTree::bytes_for_rows(std::int64_t object_count, std::int64_t column_count) {
    const auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(object_count, 0));
    // The columns of the objects outside the tree, and those of the members
    // a component of a level has absorbed, each at most a copy of the rows.
    const std::uint64_t column_copy = (n + 8) * static_cast<std::uint64_t>(std::max<std::int64_t>(column_count, 0)) * 8;
    return bytes_for(object_count) + 2 * column_copy;
}

double SingleLinkageTree::value_at_zero(ClusterList first, ClusterList second) const {
    if (triangle_) return single_linkage(*triangle_, first, second);
    double smallest = largest_finite;
    for (std::int32_t p = 0; p < first.count; ++p) {
        for (std::int32_t q = 0; q < second.count; ++q) {
            const double d = rows_->distance(first.members[p], second.members[q]);
            if (d < smallest) smallest = d;
        }
    }
    return smallest;
}

ClosestPair SingleLinkageTree::closest_pair(const ClusterTable& clusters) {
    const Merge& merge = merges_[next_];
    // Positions are the ranks of the ids among the current clusters.
    const auto position_of = [&clusters](std::int32_t id) {
        std::int32_t low = 0;
        std::int32_t high = clusters.cluster_count();
        while (low < high) {
            const std::int32_t middle = low + (high - low) / 2;
            if (clusters.list(middle).first() < id) low = middle + 1;
            else high = middle;
        }
        return low;
    };
    ClosestPair pair{position_of(merge.receiving), position_of(merge.absorbed), merge.value};
    // Every pair of members at a nonzero level has the same bits; at zero,
    // +0.0 and -0.0 tie, and the criterion keeps the first in its scan.
    if (pair.best == 0.0) pair.best = value_at_zero(clusters.list(pair.j), clusters.list(pair.k));
    return pair;
}

void SingleLinkageTree::merged(const ClusterTable&, const ClosestPair&) { ++next_; }

}  // namespace grovelink

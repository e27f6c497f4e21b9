#include "block_trees.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "input/distances.h"

namespace companion {
namespace {

using grovelink::RowTreeEdge;

// The rows of one block not yet in the tree, by Prim's method: for each,
// the lowest key to the tree so far and the object it comes from (-1 until
// a row of the tree can reach it). With squared sums as keys, their columns
// lie side by side (column k of rest position i at k * stride + i), so that
// the sums from a row just added to all of them are formed as the loader
// forms them.
class Side {
public:
    Side(const RowBlock& block, std::int32_t columns, bool sums)
        : block_(block), columns_(columns), stride_((static_cast<std::size_t>(block.count) + 7) / 8 * 8) {
        rest_.resize(static_cast<std::size_t>(block.count));
        std::iota(rest_.begin(), rest_.end(), 0);
        key_.assign(rest_.size(), std::numeric_limits<double>::infinity());
        from_.assign(rest_.size(), -1);
        if (sums) {
            by_column_.assign(static_cast<std::size_t>(columns) * stride_, 0.0);
            for (std::size_t i = 0; i < rest_.size(); ++i) {
                for (std::size_t k = 0; k < static_cast<std::size_t>(columns); ++k) by_column_[k * stride_ + i] = row(rest_[i])[k];
            }
            sums_.resize(stride_);
        }
    }

    std::size_t size() const { return rest_.size(); }
    const double* row(std::int32_t local) const {
        return block_.values + static_cast<std::size_t>(local) * static_cast<std::size_t>(columns_);
    }
    std::int32_t object(std::size_t position) const { return block_.first + rest_[position]; }
    double key(std::size_t position) const { return key_[position]; }
    std::int32_t from(std::size_t position) const { return from_[position]; }

    // Lowers each rest row's key to its key with `object`, whose row is `y`.
    void reach_from(std::int32_t object, const double* y, grovelink::Measure measure) {
        const std::size_t count = rest_.size();
        if (!by_column_.empty()) {
            grovelink::squared_distances_side_by_side(by_column_.data(), stride_, (count + 7) / 8 * 8, y,
                                                      static_cast<std::size_t>(columns_), sums_.data());
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t other = this->object(i);
            // The loader measures the lower object's row against the higher's.
            const double key = !by_column_.empty() ? sums_[i]
                               : other < object   ? grovelink::measured_distance(measure, row(rest_[i]), y, columns_)
                                                  : grovelink::measured_distance(measure, y, row(rest_[i]), columns_);
            if (key < key_[i] || from_[i] < 0) {
                key_[i] = key;
                from_[i] = object;
            }
        }
    }

    // The position of a lowest key among the rows that the tree reaches, or
    // size() when it reaches none.
    std::size_t lowest() const {
        std::size_t best = rest_.size();
        for (std::size_t i = 0; i < rest_.size(); ++i) {
            if (from_[i] >= 0 && (best == rest_.size() || key_[i] < key_[best])) best = i;
        }
        return best;
    }

    // Takes the row at `position` out of the rest; the last takes its place.
    void remove(std::size_t position) {
        const std::size_t last = rest_.size() - 1;
        rest_[position] = rest_[last];
        key_[position] = key_[last];
        from_[position] = from_[last];
        for (std::size_t k = 0; !by_column_.empty() && k < static_cast<std::size_t>(columns_); ++k) {
            by_column_[k * stride_ + position] = by_column_[k * stride_ + last];
        }
        rest_.pop_back();
        key_.pop_back();
        from_.pop_back();
    }

private:
    RowBlock block_;
    std::int32_t columns_;
    std::size_t stride_;
    std::vector<std::int32_t> rest_;  // local rows, in any order
    std::vector<double> key_;
    std::vector<std::int32_t> from_;
    std::vector<double> by_column_;
    std::vector<double> sums_;
};

}  // namespace

std::vector<RowTreeEdge> block_tree(const RowBlock& one, const RowBlock& other, std::int32_t columns,
                                    grovelink::Measure measure) {
    const bool sums = grovelink::is_euclidean(measure) && columns > 0;
    const bool between = other.count > 0;
    Side sides[2] = {Side(one, columns, sums), Side(other, columns, sums)};
    std::vector<RowTreeEdge> edges;
    if (one.count <= 0) return edges;
    edges.reserve(sides[0].size() + sides[1].size() - 1);
    // A row added to the tree reaches the rest of the other block, or of
    // its own where the tree is the block's alone.
    const auto add = [&](int side, std::size_t position) {
        const std::int32_t object = sides[side].object(position);
        const double* y = sides[side].row(object - (side == 0 ? one.first : other.first));
        sides[side].remove(position);
        sides[between ? 1 - side : 0].reach_from(object, y, measure);
    };
    add(0, 0);
    while (sides[0].size() + sides[1].size() > 0) {
        int side = 0;
        std::size_t best = sides[0].lowest();
        const std::size_t best_other = sides[1].lowest();
        if (best_other < sides[1].size() && (best == sides[0].size() || sides[1].key(best_other) < sides[0].key(best))) {
            side = 1;
            best = best_other;
        }
        edges.push_back({sides[side].from(best), sides[side].object(best), sides[side].key(best)});
        add(side, best);
    }
    return edges;
}

std::vector<RowTreeEdge> spanning_forest(std::int32_t object_count, std::span<const RowTreeEdge> edges) {
    std::vector<std::size_t> order(edges.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return edges[x].key < edges[y].key; });
    std::vector<std::int32_t> parent(static_cast<std::size_t>(std::max(object_count, 0)));
    std::iota(parent.begin(), parent.end(), 0);
    const auto root = [&](std::int32_t x) {
        while (parent[static_cast<std::size_t>(x)] != x) {
            auto& up = parent[static_cast<std::size_t>(x)];
            up = parent[static_cast<std::size_t>(up)];
            x = up;
        }
        return x;
    };
    std::vector<RowTreeEdge> forest;
    for (const std::size_t i : order) {
        const std::int32_t x = root(edges[i].a);
        const std::int32_t y = root(edges[i].b);
        if (x == y) continue;
        parent[static_cast<std::size_t>(std::max(x, y))] = std::min(x, y);
        forest.push_back(edges[i]);
    }
    return forest;
}

}  // namespace companion

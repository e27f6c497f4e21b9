// A key of 32 bits (or fewer) for every distance, in the distances' order,
// so that a table with a number for every pair of clusters takes half the
// memory of doubles, or a quarter (complete_linkage_search.h). The key of a distance never falls as the
// distance grows, so the key of the larger of two distances is the larger
// of their keys, and a pair whose key is smaller than another's has the
// smaller distance. Pairs with equal keys are told apart by their
// distances, unless the keys are exact: every distance there is has a key
// of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "search/row_best.h"

namespace grovelink {

class DistanceKeys {
public:
    // Keys from 0 to `infinity_key`, which +infinity takes; distances from
    // 0 to `largest` spread over the others, a larger finite distance
    // taking the last but one. Any `largest` at all keeps the order.
    explicit DistanceKeys(double largest, std::uint32_t infinity_key = 0xffffffffu);

    std::uint32_t infinity_key() const { return infinity_key_; }

    // The key of a distance of at least +0.0 (not NaN).
    std::uint32_t key(double distance) const {
        if (distance == infinity) return infinity_key_;
        const double scaled = distance * scale_;
        return scaled < last_finite_key_ ? static_cast<std::uint32_t>(scaled) : infinity_key_ - 1;
    }

    // The doubles of at least +0.0 whose key this is, from the smallest to
    // the largest.
    Interval distances_of(std::uint32_t key) const;

    // Takes `distances`, every distance of the run, ascending and each
    // once: where no two of them share a key, the keys become exact and
    // value_of gives the distance of each key.
    void take_distances(std::vector<double> distances);
    bool exact() const { return exact_; }
    double value_of(std::uint32_t key) const;

private:
    static constexpr double infinity = __builtin_inf();

    // The first double of at least +0.0 with a key of at least `key`.
    double first_reaching(std::uint32_t key) const;

    std::uint32_t infinity_key_;
    double last_finite_key_;
    double scale_;
    bool exact_ = false;
    std::vector<std::uint32_t> exact_keys_;  // ascending, with the distances below
    std::vector<double> exact_distances_;
};

}  // namespace grovelink

#include "search/distance_keys.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace grovelink {

// A scale that turns `largest` into a key below the last finite one (the
// product may round up by a fraction); where there is no such finite
// positive scale (largest 0, subnormal or infinite), one that keeps every
// product finite.
DistanceKeys::DistanceKeys(double largest, std::uint32_t infinity_key)
    : infinity_key_(infinity_key),
      last_finite_key_(static_cast<double>(infinity_key) - 1.0),
      scale_((last_finite_key_ - 1.0) / largest) {
    if (!(scale_ > 0.0 && scale_ <= 0x1p1000)) scale_ = largest > 1.0 ? 1.0 : 0x1p1000;
}

// Non-negative doubles ascend with their bits; the key ascends with the
// double, so a halving search over the bits finds where it first reaches
// `key`.
double DistanceKeys::first_reaching(std::uint32_t key) const {
    std::uint64_t low = 0;                                   // +0.0
    std::uint64_t high = std::bit_cast<std::uint64_t>(infinity);  // its key reaches every key
    if (this->key(0.0) >= key) return 0.0;
    // key(low) < key <= key(high)
    while (high - low > 1) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (this->key(std::bit_cast<double>(middle)) >= key) high = middle;
        else low = middle;
    }
    return std::bit_cast<double>(high);
}

Interval DistanceKeys::distances_of(std::uint32_t key) const {
    if (key == infinity_key_) return {infinity, infinity};
    const double low = first_reaching(key);
    const double next = first_reaching(key + 1);
    return {low, std::nextafter(next, 0.0)};
}

void DistanceKeys::take_distances(std::vector<double> distances) {
    std::vector<std::uint32_t> keys(distances.size());
    std::transform(distances.begin(), distances.end(), keys.begin(), [this](double d) { return key(d); });
    exact_ = std::adjacent_find(keys.begin(), keys.end()) == keys.end();
    if (!exact_) return;
    exact_keys_ = std::move(keys);
    exact_distances_ = std::move(distances);
}

double DistanceKeys::value_of(std::uint32_t key) const {
    const auto at = std::lower_bound(exact_keys_.begin(), exact_keys_.end(), key);
    return exact_distances_[static_cast<std::size_t>(at - exact_keys_.begin())];
}

}  // namespace grovelink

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

// Non-negative doubles ascend with their bits, and the key ascends with
// the double: the first double reaching `key` lies where key(bits) first
// reaches it. The search starts from key / scale, a few doubles from that
// place, widens its bracket from there and halves it.
double DistanceKeys::first_reaching(std::uint32_t key) const {
    constexpr std::uint64_t infinity_bits = 0x7ff0000000000000u;
    const auto reaches = [&](std::uint64_t bits) { return this->key(std::bit_cast<double>(bits)) >= key; };
    if (reaches(0)) return 0.0;
    const double guess = static_cast<double>(key) / scale_;
    std::uint64_t high = guess >= 0.0 && guess < infinity ? std::bit_cast<std::uint64_t>(guess) : infinity_bits;
    std::uint64_t low = high;
    // Widen until reaches(low) fails and reaches(high) holds; +0.0 fails and
    // +infinity reaches every key.
    for (std::uint64_t step = 1; reaches(low); step *= 2) low = low > step ? low - step : 0;
    for (std::uint64_t step = 1; !reaches(high); step *= 2) high = infinity_bits - high > step ? high + step : infinity_bits;
    while (high - low > 1) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (reaches(middle)) high = middle;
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

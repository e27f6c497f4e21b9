#include "cross_sums.h"

#include <algorithm>

#include "large_pages.h"
#include "worker_threads.h"

namespace grovelink {

template <typename Sum>
CrossSums<Sum>::CrossSums(const ProximityTriangle& triangle, std::int32_t object_count, int threads) {
    const auto count = static_cast<std::size_t>(triangle_size(object_count));
    sums_.reset(new Sum[count]);
    prefer_large_pages(sums_.get(), count * sizeof(Sum));
    const double* d = triangle.distances.get();
    Sum* sums = sums_.get();
    // Sums start at +0.0, so a -0.0 distance enters as +0.0. The copy goes
    // by blocks on several threads, which also share out the system's first
    // touch of the new pages.
    constexpr std::size_t block = std::size_t{1} << 20;
    run_pieces(threads, static_cast<std::int64_t>((count + block - 1) / block), [&](std::int64_t piece) {
        const std::size_t first = static_cast<std::size_t>(piece) * block;
        const std::size_t end = std::min(count, first + block);
        for (std::size_t i = first; i < end; ++i) sums[i] = static_cast<Sum>(0.0 + d[i]);
    });
}

template <typename Sum>
void CrossSums<Sum>::merge(std::int32_t receiving, std::int32_t absorbed, const std::vector<std::int32_t>& alive,
                           std::int32_t receiving_position, std::vector<double>& merged) {
    merge_into_receiving(sums_.get(), receiving, absorbed, alive, receiving_position, merged, [](Sum& x, Sum y) {
        return x = static_cast<Sum>(static_cast<double>(x) + static_cast<double>(y));
    });
}

template <typename Sum>
std::uint64_t CrossSums<Sum>::bytes_for(std::int64_t object_count) {
    return static_cast<std::uint64_t>(triangle_size(object_count)) * sizeof(Sum);
}

template class CrossSums<double>;
template class CrossSums<float>;

}  // namespace grovelink

#include "linkage/criteria.h"

#include <limits>

#include "number_text.h"

namespace grovelink {
namespace {

using common::largest_finite;

// Divisors are counts; they are formed as integers and converted exactly.
// 64 bits keep N(N - 1) exact for every cluster size the triangle allows.
double count_product(std::int64_t x, std::int64_t y) { return static_cast<double>(x * y); }

// Terms read ahead of the one added: the members' distances lie scattered
// over the triangle, and asking for them early keeps many reads under way.
// Reading ahead changes nothing in the order of the additions.
constexpr std::int32_t read_ahead = 16;

// Adds the cross terms d(a, b), a over `first` and b over `second`, both in
// list order, to a running sum.
double add_cross_sum(double sum, const ProximityTriangle& triangle, ClusterList first, ClusterList second) {
    for (std::int32_t p = 0; p < first.count; ++p) {
        const std::int32_t a = first.members[p];
        for (std::int32_t q = 0; q < second.count; ++q) {
            if (q + read_ahead < second.count) __builtin_prefetch(triangle.place_of(a, second.members[q + read_ahead]));
            sum += triangle.distance(a, second.members[q]);
        }
    }
    return sum;
}

// Member at position p of the merged sequence: `first`, then `second`.
std::int32_t merged_member(ClusterList first, ClusterList second, std::int32_t p) {
    return p < first.count ? first.members[p] : second.members[p - first.count];
}

}  // namespace

double single_linkage(const ProximityTriangle& triangle, ClusterList first, ClusterList second) {
    double smallest = largest_finite;
    for (std::int32_t p = 0; p < first.count; ++p) {
        for (std::int32_t q = 0; q < second.count; ++q) {
            const double d = triangle.distance(first.members[p], second.members[q]);
            if (d < smallest) smallest = d;
        }
    }
    return smallest;
}

double complete_linkage(const ProximityTriangle& triangle, ClusterList first, ClusterList second) {
    double largest = -largest_finite;
    for (std::int32_t p = 0; p < first.count; ++p) {
        for (std::int32_t q = 0; q < second.count; ++q) {
            const double d = triangle.distance(first.members[p], second.members[q]);
            if (d > largest) largest = d;
        }
    }
    return largest;
}

double cluster_dispersion(const ProximityTriangle& triangle, ClusterList cluster) {
    double sum = 0.0;
    for (std::int32_t p = 0; p + 1 < cluster.count; ++p) {
        const std::int32_t x = cluster.members[p];
        for (std::int32_t q = p + 1; q < cluster.count; ++q) {
            if (q + read_ahead < cluster.count) __builtin_prefetch(triangle.place_of(x, cluster.members[q + read_ahead]));
            sum += triangle.distance(x, cluster.members[q]);
        }
    }
    return sum / static_cast<double>(cluster.count);
}

double average_within_linkage(const ProximityTriangle& triangle, ClusterList first, ClusterList second) {
    // The parts' within-sums enter as dispersions multiplied back by their
    // sizes, which is what fixes the value's last bits.
    const double within_first = cluster_dispersion(triangle, first) * static_cast<double>(first.count);
    const double within_second = cluster_dispersion(triangle, second) * static_cast<double>(second.count);
    return average_within_from_parts(triangle, first, second, within_first, within_second);
}

double average_within_from_parts(const ProximityTriangle& triangle, ClusterList first, ClusterList second,
                                 double within_first, double within_second) {
    const double sum = add_cross_sum(within_second + within_first, triangle, first, second);
    const std::int64_t merged = std::int64_t{first.count} + second.count;
    return (sum + sum) / count_product(merged, merged - 1);
}

double average_between_linkage(const ProximityTriangle& triangle, ClusterList first, ClusterList second) {
    return add_cross_sum(0.0, triangle, first, second) / count_product(first.count, second.count);
}

double merged_dispersion_linkage(const ProximityTriangle& triangle, ClusterList first, ClusterList second) {
    const std::int32_t merged = first.count + second.count;
    double sum = 0.0;
    for (std::int32_t p = 0; p + 1 < merged; ++p) {
        const std::int32_t x = merged_member(first, second, p);
        for (std::int32_t q = p + 1; q < merged; ++q) {
            if (q + read_ahead < merged) {
                __builtin_prefetch(triangle.place_of(x, merged_member(first, second, q + read_ahead)));
            }
            sum += triangle.distance(x, merged_member(first, second, q));
        }
    }
    return sum / static_cast<double>(merged);
}

std::optional<Linkage> linkage_for_method(std::int32_t method) {
    switch (method) {
        case 0: return Linkage::single;
        case 1: return Linkage::complete;
        case 2: return Linkage::average_within;
        case 3: return Linkage::average_between;
        case 4: return Linkage::merged_dispersion;
        default: return std::nullopt;
    }
}

LinkageCriterion criterion_of(Linkage linkage) {
    switch (linkage) {
        case Linkage::single: return single_linkage;
        case Linkage::complete: return complete_linkage;
        case Linkage::average_within: return average_within_linkage;
        case Linkage::average_between: return average_between_linkage;
        case Linkage::merged_dispersion: return merged_dispersion_linkage;
    }
    return nullptr;
}

LinkageCriterion criterion_for_method(std::int32_t method) {
    const std::optional<Linkage> linkage = linkage_for_method(method);
    return linkage ? criterion_of(*linkage) : nullptr;
}

}  // namespace grovelink

#include "linkage/criteria.h"

#include <limits>
#include <type_traits>

#include "input/row_distances.h"
#include "number_text.h"

namespace grovelink {
namespace {

using common::largest_finite;

// Divisors are counts; they are formed as integers and converted exactly.
// 64 bits keep N(N - 1) exact for every cluster size the triangle allows.
double count_product(std::int64_t x, std::int64_t y) { return static_cast<double>(x * y); }

// Terms read ahead of the one added: the members' distances lie scattered
// over the triangle, and asking for them early keeps many reads under way.
// Reading ahead changes nothing in the order of the additions. Each read
// waits on memory, far longer than an addition takes, so the reads are
// asked for well ahead (docs/speed.md, "The exact evaluations of methods
// 2 and 4").
constexpr std::int32_t read_ahead = 48;

// Adds d(x, y) for y over `count` members from `others` on, in order, to a
// running sum; measured from the rows, several at a time.
template <typename Distances>
double add_row(double sum, const Distances& distances, std::int32_t x, const std::int32_t* others,
               std::int32_t count) {
    if constexpr (std::is_same_v<Distances, RowDistances>) {
        return distances.add_distances(sum, x, others, count);
    } else {
        for (std::int32_t q = 0; q < count; ++q) {
            if (q + read_ahead < count) distances.ask_ahead(x, others[q + read_ahead]);
            sum += distances.distance(x, others[q]);
        }
        return sum;
    }
}

// Adds the cross terms d(a, b), a over `first` and b over `second`, both in
// list order, to a running sum.
template <typename Distances>
double add_cross_sum(double sum, const Distances& distances, ClusterList first, ClusterList second) {
    for (std::int32_t p = 0; p < first.count; ++p) {
        sum = add_row(sum, distances, first.members[p], second.members, second.count);
    }
    return sum;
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

template <typename Distances>
double complete_linkage_value(const Distances& distances, ClusterList first, ClusterList second) {
    double largest = -largest_finite;
    for (std::int32_t p = 0; p < first.count; ++p) {
        if constexpr (std::is_same_v<Distances, RowDistances>) {
            largest = distances.largest_distance(largest, first.members[p], second.members, second.count);
        } else {
            for (std::int32_t q = 0; q < second.count; ++q) {
                const double d = distances.distance(first.members[p], second.members[q]);
                if (d > largest) largest = d;
            }
        }
    }
    return largest;
}

double complete_linkage(const ProximityTriangle& triangle, ClusterList first, ClusterList second) {
    return complete_linkage_value(triangle, first, second);
}

template <typename Distances>
double cluster_dispersion(const Distances& distances, ClusterList cluster) {
    double sum = 0.0;
    for (std::int32_t p = 0; p + 1 < cluster.count; ++p) {
        sum = add_row(sum, distances, cluster.members[p], cluster.members + p + 1, cluster.count - p - 1);
    }
    return sum / static_cast<double>(cluster.count);
}

template <typename Distances>
double average_within_value(const Distances& distances, ClusterList first, ClusterList second) {
    // The parts' within-sums enter as dispersions multiplied back by their
    // sizes, which is what fixes the value's last bits.
    const double within_first = cluster_dispersion(distances, first) * static_cast<double>(first.count);
    const double within_second = cluster_dispersion(distances, second) * static_cast<double>(second.count);
    return average_within_from_parts(distances, first, second, within_first, within_second);
}

template <typename Distances>
double average_within_from_parts(const Distances& distances, ClusterList first, ClusterList second,
                                 double within_first, double within_second) {
    const double sum = add_cross_sum(within_second + within_first, distances, first, second);
    const std::int64_t merged = std::int64_t{first.count} + second.count;
    return (sum + sum) / count_product(merged, merged - 1);
}

template <typename Distances>
double average_between_value(const Distances& distances, ClusterList first, ClusterList second) {
    return add_cross_sum(0.0, distances, first, second) / count_product(first.count, second.count);
}

// The merged sequence is `first`, then `second`: each member's row runs over
// the members after it, those of `first` and then those of `second`.
template <typename Distances>
double merged_dispersion_value(const Distances& distances, ClusterList first, ClusterList second) {
    double sum = 0.0;
    for (std::int32_t p = 0; p < first.count; ++p) {
        const std::int32_t x = first.members[p];
        sum = add_row(sum, distances, x, first.members + p + 1, first.count - p - 1);
        sum = add_row(sum, distances, x, second.members, second.count);
    }
    for (std::int32_t p = 0; p + 1 < second.count; ++p) {
        sum = add_row(sum, distances, second.members[p], second.members + p + 1, second.count - p - 1);
    }
    return sum / static_cast<double>(first.count + second.count);
}

double average_within_linkage(const ProximityTriangle& triangle, ClusterList first, ClusterList second) {
    return average_within_value(triangle, first, second);
}

double average_between_linkage(const ProximityTriangle& triangle, ClusterList first, ClusterList second) {
    return average_between_value(triangle, first, second);
}

double merged_dispersion_linkage(const ProximityTriangle& triangle, ClusterList first, ClusterList second) {
    return merged_dispersion_value(triangle, first, second);
}

template double average_within_value(const ProximityTriangle&, ClusterList, ClusterList);
template double average_between_value(const ProximityTriangle&, ClusterList, ClusterList);
template double merged_dispersion_value(const ProximityTriangle&, ClusterList, ClusterList);
template double cluster_dispersion(const ProximityTriangle&, ClusterList);
template double average_within_from_parts(const ProximityTriangle&, ClusterList, ClusterList, double, double);
template double complete_linkage_value(const ProximityTriangle&, ClusterList, ClusterList);
template double complete_linkage_value(const RowDistances&, ClusterList, ClusterList);
template double average_within_value(const RowDistances&, ClusterList, ClusterList);
template double average_between_value(const RowDistances&, ClusterList, ClusterList);
template double merged_dispersion_value(const RowDistances&, ClusterList, ClusterList);
template double cluster_dispersion(const RowDistances&, ClusterList);
template double average_within_from_parts(const RowDistances&, ClusterList, ClusterList, double, double);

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

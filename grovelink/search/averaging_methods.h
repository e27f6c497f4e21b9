// The three averaging linkages as types for the averaging search
// (averaging_search.h): what differs between them, from the approximate
// value of a pair to its exact evaluation. Each one:
//
//  - approximate_value(size_j, size_k, within, cross): the criterion's value
//    formed from the member counts, the two within-sums added and the cross
//    sum, with the criterion's own operations, so that exact sums give its
//    bits;
//  - merged_within(value, size_r, size_a, parts): the within-sum of the
//    merged cluster from the exact value of the merge and the parts' sums;
//  - terms_per_unit(merged): how many terms a unit of the value's divisor
//    stands for, which bounds the terms' magnitudes by the largest distance;
//  - sums_give_points: whether exact sums make the approximate value the
//    criterion's;
//  - evaluate(distances, clusters, first, second): the criterion's exact
//    value of the clusters at those positions, and merged(id), called when
//    cluster `id` has received a merge;
//  - for clusters whose criterion adds nothing but one number over and
//    over (twins of one class, twin_objects.h), with sum_of(count) the sum
//    of `count` such terms from 0.0, in order: value_of_equal_terms, the
//    criterion's value of two such clusters where it follows from one such
//    sum (none where it does not), and equal_terms_within(id, count,
//    sum_of), told of every such cluster of two members or more.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "linkage/clusters.h"
#include "linkage/criteria.h"
#include "input/proximities.h"

namespace grovelink {

// The mean distance between the members of the two clusters.
struct AverageBetween {
    explicit AverageBetween(std::int32_t) {}

    static constexpr bool sums_give_points = true;
    static double approximate_value(std::int64_t size_j, std::int64_t size_k, double, double cross) {
        return cross / static_cast<double>(size_j * size_k);
    }
    static double merged_within(double value, double size_r, double size_a, double parts) {
        return parts + value * (size_r * size_a);
    }
    static double terms_per_unit(std::int64_t) { return 1.0; }

    template <typename Distances>
    double evaluate(const Distances& distances, const ClusterTable& clusters, std::int32_t first,
                    std::int32_t second) {
        return average_between_value(distances, clusters.list(first), clusters.list(second));
    }
    void merged(std::int32_t) {}

    // The cross sum over the count product.
    template <typename SumOf>
    static std::optional<double> value_of_equal_terms(std::int64_t size_j, std::int64_t size_k, SumOf sum_of) {
        return sum_of(size_j * size_k) / static_cast<double>(size_j * size_k);
    }
    template <typename SumOf>
    void equal_terms_within(std::int32_t, std::int64_t, SumOf) {}
};

// The mean distance within the merged cluster. The criterion adds each
// part's within terms as its dispersion times its member count, a quotient
// that exact sums do not make exact; so it keeps that term per cluster once
// it has been needed.
class AverageWithin {
public:
    explicit AverageWithin(std::int32_t object_count) : within_part_(static_cast<std::size_t>(object_count)) {}

    static constexpr bool sums_give_points = false;
    static double approximate_value(std::int64_t size_j, std::int64_t size_k, double within, double cross) {
        const std::int64_t merged = size_j + size_k;
        const double sum = within + cross;
        return (sum + sum) / static_cast<double>(merged * (merged - 1));
    }
    static double merged_within(double value, double size_r, double size_a, double) {
        const double merged = size_r + size_a;
        return value * (merged * (merged - 1.0) / 2.0);
    }
    static double terms_per_unit(std::int64_t) { return 1.0; }

    template <typename Distances>
    double evaluate(const Distances& distances, const ClusterTable& clusters, std::int32_t first,
                    std::int32_t second) {
        const ClusterList first_list = clusters.list(first);
        const ClusterList second_list = clusters.list(second);
        return average_within_from_parts(distances, first_list, second_list, within_part(distances, first_list),
                                         within_part(distances, second_list));
    }
    void merged(std::int32_t id) { within_part_[static_cast<std::size_t>(id)].reset(); }

    // The parts' within terms enter before the cross terms: no one sum.
    template <typename SumOf>
    static std::optional<double> value_of_equal_terms(std::int64_t, std::int64_t, SumOf) {
        return std::nullopt;
    }
    // The within term, cluster_dispersion times the member count, from the
    // within-sum of count(count - 1)/2 equal terms.
    template <typename SumOf>
    void equal_terms_within(std::int32_t id, std::int64_t count, SumOf sum_of) {
        const double dispersion = sum_of(count * (count - 1) / 2) / static_cast<double>(count);
        within_part_[static_cast<std::size_t>(id)] = dispersion * static_cast<double>(count);
    }

private:
    // cluster_dispersion times the member count, as average_within_linkage
    // forms it, once per cluster.
    template <typename Distances>
    double within_part(const Distances& distances, const ClusterList& cluster) {
        std::optional<double>& part = within_part_[static_cast<std::size_t>(cluster.first())];
        if (!part) part = cluster_dispersion(distances, cluster) * static_cast<double>(cluster.count);
        return *part;
    }

    std::vector<std::optional<double>> within_part_;  // by id: the criterion's within term, once needed
};

// The within-sum of the merged cluster divided by its member count.
struct MergedDispersion {
    explicit MergedDispersion(std::int32_t) {}

    static constexpr bool sums_give_points = true;
    static double approximate_value(std::int64_t size_j, std::int64_t size_k, double within, double cross) {
        return (within + cross) / static_cast<double>(size_j + size_k);
    }
    static double merged_within(double value, double size_r, double size_a, double) {
        return value * (size_r + size_a);
    }
    // N(N-1)/2 terms over a divisor of N.
    static double terms_per_unit(std::int64_t merged) { return 0.5 * static_cast<double>(merged - 1); }

    template <typename Distances>
    double evaluate(const Distances& distances, const ClusterTable& clusters, std::int32_t first,
                    std::int32_t second) {
        return merged_dispersion_value(distances, clusters.list(first), clusters.list(second));
    }
    void merged(std::int32_t) {}

    // The merged cluster's within-sum over its member count.
    template <typename SumOf>
    static std::optional<double> value_of_equal_terms(std::int64_t size_j, std::int64_t size_k, SumOf sum_of) {
        const std::int64_t merged = size_j + size_k;
        return sum_of(merged * (merged - 1) / 2) / static_cast<double>(merged);
    }
    template <typename SumOf>
    void equal_terms_within(std::int32_t, std::int64_t, SumOf) {}
};

}  // namespace grovelink

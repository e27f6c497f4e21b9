// The five linkage criteria: the score of merging two clusters; the smaller,
// the closer.
#pragma once

#include <cstdint>
#include <optional>

#include "linkage/clusters.h"
#include "input/proximities.h"

namespace grovelink {

using LinkageCriterion = double (*)(const ProximityTriangle& triangle, ClusterList first, ClusterList second);

double single_linkage(const ProximityTriangle& triangle, ClusterList first, ClusterList second);
double complete_linkage(const ProximityTriangle& triangle, ClusterList first, ClusterList second);
double average_within_linkage(const ProximityTriangle& triangle, ClusterList first, ClusterList second);
double average_between_linkage(const ProximityTriangle& triangle, ClusterList first, ClusterList second);
double merged_dispersion_linkage(const ProximityTriangle& triangle, ClusterList first, ClusterList second);

// Complete linkage over the triangle or the distances measured from the
// rows: the largest distance between the members, the same bits either way.
template <typename Distances>
double complete_linkage_value(const Distances& distances, ClusterList first, ClusterList second);

// The averaging criteria over the triangle or the distances measured from
// the rows (row_distances.h): the same additions
// in the same order, so the same bits from the same distances. Made for the
// triangle and for RowDistances.
template <typename Distances>
double average_within_value(const Distances& distances, ClusterList first, ClusterList second);
template <typename Distances>
double average_between_value(const Distances& distances, ClusterList first, ClusterList second);
template <typename Distances>
double merged_dispersion_value(const Distances& distances, ClusterList first, ClusterList second);

// Within-sum of one cluster divided by its member count.
template <typename Distances>
double cluster_dispersion(const Distances& distances, ClusterList cluster);

// average_within_linkage with the two parts' within terms, cluster_dispersion
// times the member count, already at hand; gives the same bits.
template <typename Distances>
double average_within_from_parts(const Distances& distances, ClusterList first, ClusterList second,
                                 double within_first, double within_second);

// The five linkage methods, by what they compute rather than by code.
enum class Linkage { single, complete, average_within, average_between, merged_dispersion };

// The linkage of a method code 0 to 4; none for any other code.
std::optional<Linkage> linkage_for_method(std::int32_t method);

LinkageCriterion criterion_of(Linkage linkage);

// The criterion of a method code 0 to 4; none for any other code.
LinkageCriterion criterion_for_method(std::int32_t method);

}  // namespace grovelink

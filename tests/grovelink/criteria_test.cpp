/*
 * Checks each linkage criterion's value, to the last bit, against a sum formed by hand in a stated
 * order, over one triangle of four objects whose distances make that order show. Every test builds
 * the same triangle and compares the criteria's doubles exactly, so a changed order of additions
 * or divisions fails here. The last tests cover the starting values returned for empty lists and
 * the mapping from method codes to criteria.
 */
#include "linkage/criteria.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

namespace grovelink {
namespace {

// Distances among four objects chosen so that the order of a sum shows in
// its last bits.
ProximityTriangle four_objects() {
    ProximityTriangle triangle;
    triangle.object_count = 4;
    // Stored in lower-triangle row order: pair (i, j) with j < i sits at i(i-1)/2 + j. For
    // example, (1,3) lands at 3 + 1 = 4 and holds 0.6, and (2,3) lands at 5.
    const double d[] = {0.1, 0.7, 0.2, 0.3, 0.6, 0.4};  // d01 d02 d12 d03 d13 d23
    triangle.distances = std::make_unique<double[]>(6);
    for (int i = 0; i < 6; ++i) triangle.distances[i] = d[i];
    return triangle;
}

ClusterList of(const std::vector<std::int32_t>& members) {
    // The list only points into the vector's data, so the vector must outlive every use of the
    // list; each test keeps its vectors to its end.
    return {members.data(), static_cast<std::int32_t>(members.size())};
}

TEST(Criteria, TwoSingletons) {
    const ProximityTriangle t = four_objects();
    const std::vector<std::int32_t> a{2}, b{0};
    // With one member each, the single distance d(2,0) = 0.7 decides every linkage. Merged
    // dispersion divides that one pair's sum by the two members, giving 0.35.
    EXPECT_EQ(single_linkage(t, of(a), of(b)), 0.7);
    EXPECT_EQ(complete_linkage(t, of(a), of(b)), 0.7);
    EXPECT_EQ(average_within_linkage(t, of(a), of(b)), 0.7);
    EXPECT_EQ(average_between_linkage(t, of(a), of(b)), 0.7);
    EXPECT_EQ(merged_dispersion_linkage(t, of(a), of(b)), 0.35);
    EXPECT_EQ(cluster_dispersion(t, of(a)), 0.0);
}

TEST(Criteria, PairAndSingletonFollowTheirSummationOrder) {
    const ProximityTriangle t = four_objects();
    const std::vector<std::int32_t> a{0, 1}, b{2};
    // Method 2: (d01 / 2 * 2 + 0) + d02 + d12, doubled, over 3 * 2.
    const double within = (0.0 + 0.1) / 2.0 * 2.0;
    double sum = 0.0 + within;
    sum += 0.7;
    sum += 0.2;
    EXPECT_EQ(average_within_linkage(t, of(a), of(b)), (sum + sum) / 6.0);
    // Method 4: d01 + d02 + d12 over 3.
    EXPECT_EQ(merged_dispersion_linkage(t, of(a), of(b)), ((0.0 + 0.1) + 0.7 + 0.2) / 3.0);
    // Only the two cross pairs, d02 then d12, are summed, over 2 pairs.
    EXPECT_EQ(average_between_linkage(t, of(a), of(b)), ((0.0 + 0.7) + 0.2) / 2.0);
    EXPECT_EQ(single_linkage(t, of(a), of(b)), 0.2);
    EXPECT_EQ(complete_linkage(t, of(a), of(b)), 0.7);
}

TEST(Criteria, TwoPairsAndTheOrderOfTheirLists) {
    const ProximityTriangle t = four_objects();
    const std::vector<std::int32_t> a{0, 1}, b{2, 3};
    const double d01 = 0.1, d02 = 0.7, d12 = 0.2, d03 = 0.3, d13 = 0.6, d23 = 0.4;

    double between = 0.0;
    for (double d : {d02, d03, d12, d13}) between += d;
    EXPECT_EQ(average_between_linkage(t, of(a), of(b)), between / 4.0);

    double within = (0.0 + d23) / 2.0 * 2.0 + (0.0 + d01) / 2.0 * 2.0;
    for (double d : {d02, d03, d12, d13}) within += d;
    EXPECT_EQ(average_within_linkage(t, of(a), of(b)), (within + within) / 12.0);

    double merged = 0.0;
    for (double d : {d01, d02, d03, d12, d13, d23}) merged += d;
    EXPECT_EQ(merged_dispersion_linkage(t, of(a), of(b)), merged / 4.0);

    // Swapping the lists changes the order of the terms, and here the value.
    double swapped = 0.0;
    // With b first, b's within pair d23 leads, then the cross pairs with b's members outer, and
    // a's within pair d01 comes last.
    for (double d : {d23, d02, d12, d03, d13, d01}) swapped += d;
    EXPECT_EQ(merged_dispersion_linkage(t, of(b), of(a)), swapped / 4.0);
    EXPECT_NE(merged_dispersion_linkage(t, of(b), of(a)), merged_dispersion_linkage(t, of(a), of(b)));
}

TEST(Criteria, EmptyListsGiveTheStartingValues) {
    const ProximityTriangle t = four_objects();
    const std::vector<std::int32_t> b{2};
    const ClusterList empty{};
    // The running minimum and maximum start at these values and come back unchanged when an empty
    // list leaves no pair to scan.
    EXPECT_EQ(single_linkage(t, empty, of(b)), DBL_MAX);
    EXPECT_EQ(complete_linkage(t, empty, of(b)), -DBL_MAX);
    EXPECT_EQ(single_linkage(t, of(b), empty), DBL_MAX);
    EXPECT_EQ(complete_linkage(t, of(b), empty), -DBL_MAX);
}

TEST(Criteria, MethodCodes) {
    EXPECT_EQ(criterion_for_method(0), &single_linkage);
    EXPECT_EQ(criterion_for_method(1), &complete_linkage);
    EXPECT_EQ(criterion_for_method(2), &average_within_linkage);
    EXPECT_EQ(criterion_for_method(3), &average_between_linkage);
    EXPECT_EQ(criterion_for_method(4), &merged_dispersion_linkage);
    // Codes outside 0 to 4, negative ones and the int32 maximum included, get no criterion.
    for (std::int32_t code : {5, 6, -1, 2147483647}) EXPECT_EQ(criterion_for_method(code), nullptr) << code;
}

}  // namespace
}  // namespace grovelink

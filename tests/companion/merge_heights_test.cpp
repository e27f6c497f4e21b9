/*
 * Checks merge_heights, which gives the height of each merge in a run from the given distances,
 * against a slow reference that applies each method's definition to explicit member lists.
 * random_merges builds a valid run, literal_heights computes the expected minimum (method 0),
 * maximum (1) or mean (3) over the same distances, and bits_of makes the comparison exact, so the
 * order of comparisons and the sign of zero must match too. Further cases cover every distance
 * layout, similarities, thread counts, signed zeros and runs that must be refused.
 */
#include "merge_heights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace companion {
namespace {

// A run of n objects: each merge joins two clusters chosen at random, named
// by their lowest objects, the lower one receiving.
std::vector<std::int64_t> random_merges(std::int64_t n, std::mt19937_64& random) {
    // alive holds the label of each live cluster; labels start as the object index plus one.
    std::vector<std::int64_t> alive(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) alive[static_cast<std::size_t>(i)] = i + 1;
    std::vector<std::int64_t> merges;
    while (alive.size() > 1) {
        const std::size_t i = random() % alive.size();
        // j is drawn from one fewer value and stepped past i, so it is uniform over the other
        // indices and never equals i: with 4 clusters and i = 1, a draw of 1 becomes 2.
        std::size_t j = random() % (alive.size() - 1);
        if (j >= i) ++j;
        merges.push_back(std::min(alive[i], alive[j]));
        merges.push_back(std::max(alive[i], alive[j]));
        // Erasing the higher index leaves the lower index in place, and it then takes the
        // receiving, lower label: labels 5 and 2 at indices 0 and 3 leave 2 at index 0.
        alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(std::max(i, j)));
        alive[std::min(i, j)] = merges[merges.size() - 2];
    }
    return merges;
}

// The heights by the methods' definitions, over each cluster's member list
// (the receiving cluster's members, then the absorbed one's).
template <typename Distance>
std::vector<double> literal_heights(const std::vector<std::int64_t>& merges, std::int64_t n, int method,
                                    Distance distance) {
    std::vector<std::vector<std::int64_t>> members(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) members[static_cast<std::size_t>(i)] = {i};
    std::vector<double> heights;
    for (std::size_t step = 0; step + 1 < static_cast<std::size_t>(n); ++step) {
        auto& a = members[static_cast<std::size_t>(merges[2 * step] - 1)];
        auto& b = members[static_cast<std::size_t>(merges[2 * step + 1] - 1)];
        // The mean sums from zero; minimum and maximum start from the first pair the loops visit,
        // and std::min and std::max return their first argument when neither is less, so between 0
        // and -0 the first met wins.
        double cross = method == 3 ? 0.0 : distance(a[0], b[0]);
        for (const std::int64_t x : a) {
            for (const std::int64_t y : b) {
                const double d = distance(x, y);
                if (method == 0) cross = std::min(cross, d);
                else if (method == 1) cross = std::max(cross, d);
                else cross += d;
            }
        }
        // Two lone objects take their distance unchanged; summing from zero would turn -0 into +0,
        // since 0.0 + -0.0 is +0.0.
        const bool lone = a.size() == 1 && b.size() == 1;
        heights.push_back(lone ? distance(a[0], b[0])
                          : method == 3 ? cross / static_cast<double>(a.size() * b.size()) : cross);
        // The receiving cluster keeps its members first and the absorbed ones after, which fixes
        // the order later merges visit pairs in.
        a.insert(a.end(), b.begin(), b.end());
        b.clear();
    }
    return heights;
}

// Comparing bit patterns makes a difference only in the sign of zero, or in the last bit, fail the
// test.
std::vector<std::uint64_t> bits_of(const std::vector<double>& values) {
    std::vector<std::uint64_t> bits;
    for (const double value : values) bits.push_back(std::bit_cast<std::uint64_t>(value));
    return bits;
}

TEST(MergeHeights, FollowTheDefinitionsInEveryLayout) {
    // 1,500 objects: more than a million pairs, gathered over several
    // rounds, the late merges' blocks in several units.
    const std::int64_t n = 1500;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> uniform(0.0, 10.0);
    // matrix starts filled with -1, so a read from the diagonal or above it would give a wrong
    // height.
    std::vector<double> condensed, matrix(static_cast<std::size_t>(n * n), -1.0), symmetric(matrix.size());
    for (std::int64_t a = 0; a < n; ++a) {
        for (std::int64_t b = a + 1; b < n; ++b) {
            const double value = uniform(random);
            condensed.push_back(value);
            matrix[static_cast<std::size_t>(b * n + a)] = value;  // above the diagonal: -1, never read
            symmetric[static_cast<std::size_t>(b * n + a)] = symmetric[static_cast<std::size_t>(a * n + b)] = value;
        }
    }
    // Reads any pair from the part below the diagonal, where every layout has its value.
    const auto lower = [&](std::int64_t x, std::int64_t y) {
        return matrix[static_cast<std::size_t>(std::max(x, y) * n + std::min(x, y))];
    };
    const std::vector<std::int64_t> merges = random_merges(n, random);
    for (const int method : {0, 1, 3}) {
        const std::vector<double> expected = literal_heights(merges, n, method, lower);
        const std::vector<double> from_similarities =
            literal_heights(merges, n, method, [&](std::int64_t x, std::int64_t y) { return 1.0 - lower(x, y); });
        struct Form {
            DistanceLayout layout;
            const std::vector<double>& values;
            bool similarities;
        };
        const Form forms[] = {{DistanceLayout::condensed, condensed, false},
                              {DistanceLayout::matrix_below_diagonal, matrix, false},
                              {DistanceLayout::symmetric_matrix, symmetric, false},
                              {DistanceLayout::matrix_below_diagonal, matrix, true}};
        for (const Form& form : forms) {
            // Each form runs on one thread and on four, and both must give identical bits.
            for (const int threads : {1, 4}) {
                std::vector<double> heights(static_cast<std::size_t>(n - 1));
                const GivenDistances given{form.layout, form.values.data(), n, form.similarities};
                ASSERT_EQ(merge_heights(merges.data(), method, given, threads, heights.data()), HeightsStatus::ok);
                EXPECT_EQ(bits_of(heights), bits_of(form.similarities ? from_similarities : expected))
                    << "method " << method << ", layout " << static_cast<int>(form.layout) << ", "
                    << threads << " threads";
            }
        }
    }
}

TEST(MergeHeights, ZerosOfBothSignsAreTakenInTheLibrarysOrder) {
    // The extremes are found from the distances in storage order, unless
    // zeros of both signs meet: then the first in the library's order wins,
    // as in heights.py.
    const std::int64_t n = 200;
    std::mt19937_64 random(11);
    const double choices[] = {0.0, -0.0, 1.0};
    std::vector<double> condensed;
    // Each value is 0, -0 or 1, so clusters often meet zeros of both signs.
    for (std::int64_t i = 0; i < n * (n - 1) / 2; ++i) condensed.push_back(choices[random() % 3]);
    const auto distance = [&](std::int64_t x, std::int64_t y) {
        const std::int64_t low = std::min(x, y), high = std::max(x, y);
        // Condensed position of a pair with low below high: for n = 200, (0, 1) is 0 and (1, 2) is
        // 199, just after the 199 entries of object 0.
        return condensed[static_cast<std::size_t>(n * low - low * (low + 1) / 2 + high - low - 1)];
    };
    const std::vector<std::int64_t> merges = random_merges(n, random);
    for (const int method : {0, 1}) {
        std::vector<double> heights(static_cast<std::size_t>(n - 1));
        const GivenDistances given{DistanceLayout::condensed, condensed.data(), n, false};
        ASSERT_EQ(merge_heights(merges.data(), method, given, 3, heights.data()), HeightsStatus::ok);
        EXPECT_EQ(bits_of(heights), bits_of(literal_heights(merges, n, method, distance))) << method;
    }
}

TEST(MergeHeights, RefusesMergesThatAreNoRun) {
    const std::vector<double> condensed = {5, 9, 4};  // three objects
    const GivenDistances given{DistanceLayout::condensed, condensed.data(), 3, false};
    const std::vector<std::vector<std::int64_t>> refused = {
        {1, 1, 1, 3},  // a cluster merged with itself
        {1, 2, 1, 2},  // an absorbed cluster merged again
        {1, 4, 1, 2},  // an object beyond n
        {0, 2, 1, 3},  // an object before 1
        {2, 1, 3, 2},  // object 1 absorbed: no run ends in it
    };
    // Each list holds the two merges three objects need; every one must give bad_merges.
    for (const auto& merges : refused) {
        std::vector<double> heights(2);
        EXPECT_EQ(merge_heights(merges.data(), 0, given, 2, heights.data()), HeightsStatus::bad_merges)
            << merges[0] << " " << merges[1] << " " << merges[2] << " " << merges[3];
    }
    std::vector<double> heights(2);
    // Labels 1 and 3 merge first; then 1, now holding objects 0 and 2, absorbs 2.
    const std::vector<std::int64_t> run = {1, 3, 1, 2};
    ASSERT_EQ(merge_heights(run.data(), 3, given, 2, heights.data()), HeightsStatus::ok);
    EXPECT_EQ(heights, (std::vector<double>{9, (5.0 + 4.0) / 2}));  // (1,3) lone; then 1 against 2, 3 against 2
}

}  // namespace
}  // namespace companion

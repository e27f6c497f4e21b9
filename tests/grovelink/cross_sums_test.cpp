// The averaging search's cross sums through their interface alone, so that
// any layout of them is held to the same behaviour.
#include "cross_sums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace grovelink {
namespace {

ProximityTriangle triangle_of(std::int32_t n, std::uint64_t seed) {
    ProximityTriangle triangle;
    triangle.object_count = n;
    const auto count = static_cast<std::size_t>(triangle_size(n));
    triangle.distances.reset(new double[count]);
    std::mt19937_64 engine(seed);
    for (std::size_t i = 0; i < count; ++i) {
        // Some zeros of either sign among values that a float cannot hold exactly.
        const std::uint64_t draw = engine();
        if (draw % 11 == 0) triangle.distances[i] = draw % 2 == 0 ? 0.0 : -0.0;
        else triangle.distances[i] = static_cast<double>(draw >> 11) * 0x1p-53 * 10.0 - 3.0;
    }
    return triangle;
}

template <typename Sum>
class CrossSumsTest : public testing::Test {};
using SumTypes = testing::Types<double, float>;
TYPED_TEST_SUITE(CrossSumsTest, SumTypes);

// A run of merges that puts partners before the receiving cluster, between
// it and the absorbed one and after both, on a row count beyond any read
// ahead; every sum must be the one a square table of Sum would hold, each
// merge adding the two sums in double.
TYPED_TEST(CrossSumsTest, MergesAsASquareTableOfSumsWould) {
    using Sum = TypeParam;
    constexpr std::int32_t n = 90;
    const ProximityTriangle triangle = triangle_of(n, 7);
    CrossSums<Sum> sums(triangle, n, 3);

    std::vector<std::vector<Sum>> expected(n, std::vector<Sum>(n));
    for (std::int32_t k = 1; k < n; ++k) {
        for (std::int32_t j = 0; j < k; ++j) {
            expected[j][k] = expected[k][j] = static_cast<Sum>(0.0 + triangle.distance(j + 1, k + 1));
            const double value = sums.value(j, k);
            ASSERT_EQ(value, static_cast<double>(expected[j][k])) << j << " " << k;
            ASSERT_FALSE(value == 0.0 && std::signbit(value)) << "a -0.0 enters as +0.0: " << j << " " << k;
        }
    }

    std::vector<std::int32_t> alive(n);
    for (std::int32_t id = 0; id < n; ++id) alive[static_cast<std::size_t>(id)] = id;
    std::mt19937_64 engine(8);
    std::vector<double> merged;
    while (alive.size() > 1) {
        const auto j = static_cast<std::int32_t>(engine() % (alive.size() - 1));
        const auto k = static_cast<std::int32_t>(j + 1 + engine() % (alive.size() - 1 - j));
        const std::int32_t receiving = alive[static_cast<std::size_t>(j)];
        const std::int32_t absorbed = alive[static_cast<std::size_t>(k)];
        alive.erase(alive.begin() + k);
        sums.merge(receiving, absorbed, alive, j, merged);
        ASSERT_EQ(merged.size(), alive.size());
        for (std::size_t p = 0; p < alive.size(); ++p) {
            const std::int32_t x = alive[p];
            if (x == receiving) continue;
            const Sum sum = static_cast<Sum>(static_cast<double>(expected[x][receiving]) +
                                             static_cast<double>(expected[x][absorbed]));
            expected[x][receiving] = expected[receiving][x] = sum;
            ASSERT_EQ(merged[p], static_cast<double>(sum)) << "position " << p << " of " << alive.size();
        }
        for (const std::int32_t row : alive) {
            std::vector<std::int32_t> partners;
            sums.scan_row(row, alive, [&](std::int32_t partner, double sum) {
                partners.push_back(partner);
                ASSERT_EQ(sum, static_cast<double>(expected[partner][row])) << partner << " " << row;
                ASSERT_EQ(sum, sums.value(partner, row));
            });
            const std::vector<std::int32_t> before(alive.begin(), std::find(alive.begin(), alive.end(), row));
            ASSERT_EQ(partners, before) << "row " << row;
        }
    }
}

TEST(CrossSums, BytesAreATriangleOfTheSumWidth) {
    EXPECT_EQ(CrossSums<double>::bytes_for(1000), 499500u * 8);
    EXPECT_EQ(CrossSums<float>::bytes_for(1000), 499500u * 4);
    EXPECT_EQ(CrossSums<float>::bytes_for(1), 0u);
}

}  // namespace
}  // namespace grovelink

// The averaging search's cross sums through their interface alone, so that
// any layout of them is held to the same behaviour: against a square table
// of sums over random merge sequences, with room for the rows so tight that
// they are packed anew again and again.
#include "search/cross_sums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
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
    CrossSums<Sum> sums(triangle, n);

    std::vector<std::vector<Sum>> expected(n, std::vector<Sum>(n));
    for (std::int32_t k = 1; k < n; ++k) {
        for (std::int32_t j = 0; j < k; ++j) {
            expected[j][k] = expected[k][j] = static_cast<Sum>(0.0 + triangle.distance(j, k));
            const double value = sums.value(j, k);
            ASSERT_EQ(value, static_cast<double>(expected[j][k])) << j << " " << k;
            ASSERT_FALSE(value == 0.0 && std::signbit(value)) << "a -0.0 enters as +0.0: " << j << " " << k;
        }
    }

    std::vector<std::int32_t> alive(n);
    for (std::int32_t id = 0; id < n; ++id) alive[static_cast<std::size_t>(id)] = id;
    std::vector<bool> single(n, true);
    std::mt19937_64 engine(8);
    std::vector<double> merged;
    while (alive.size() > 1) {
        const auto j = static_cast<std::int32_t>(engine() % (alive.size() - 1));
        const auto k = static_cast<std::int32_t>(j + 1 + engine() % (alive.size() - 1 - j));
        const std::int32_t receiving = alive[static_cast<std::size_t>(j)];
        const std::int32_t absorbed = alive[static_cast<std::size_t>(k)];
        alive.erase(alive.begin() + k);
        sums.merge(receiving, absorbed, alive, j, merged);
        single[static_cast<std::size_t>(receiving)] = false;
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
                // A scan gives two single objects their distance itself.
                if (single[static_cast<std::size_t>(partner)] && single[static_cast<std::size_t>(row)]) {
                    ASSERT_EQ(sum, 0.0 + triangle.distance(partner, row)) << partner << " " << row;
                    return;
                }
                ASSERT_EQ(sum, static_cast<double>(expected[partner][row])) << partner << " " << row;
                ASSERT_EQ(sum, sums.value(partner, row));
            });
            const std::vector<std::int32_t> before(alive.begin(), std::find(alive.begin(), alive.end(), row));
            ASSERT_EQ(partners, before) << "row " << row;
        }
    }
}

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// Distances of many magnitudes and signs, with zeros of both signs.
ProximityTriangle random_triangle(std::int32_t n, std::mt19937_64& random) {
    ProximityTriangle triangle;
    triangle.object_count = n;
    const auto count = static_cast<std::size_t>(triangle_size(n));
    triangle.distances.reset(new double[count]);
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (std::size_t i = 0; i < count; ++i) {
        switch (kind(random)) {
            case 0: triangle.distances[i] = -0.0; break;
            case 1: triangle.distances[i] = 0.0; break;
            case 2: triangle.distances[i] = std::ldexp(unit(random), exponent(random)); break;
            default: triangle.distances[i] = 0.1 * static_cast<double>(random() % 7); break;
        }
    }
    return triangle;
}

// Every pair's sum as the storage must give it: a pair of two single
// objects their distance from +0.0, any other the two parts' sums added in
// double; each held as Sum. A scan gives two single objects their distance
// from +0.0 as a double.
template <typename Sum>
class PlainSums {
public:
    PlainSums(const ProximityTriangle& triangle, std::int32_t n)
        : n_(n), sums_(static_cast<std::size_t>(n) * n), scanned_(static_cast<std::size_t>(n) * n) {
        for (std::int32_t k = 1; k < n; ++k) {
            for (std::int32_t j = 0; j < k; ++j) {
                scanned(j, k) = scanned(k, j) = 0.0 + triangle.distance(j, k);
                at(j, k) = at(k, j) = static_cast<double>(static_cast<Sum>(0.0 + triangle.distance(j, k)));
            }
        }
    }
    double& at(std::int32_t j, std::int32_t k) { return sums_[static_cast<std::size_t>(j) * n_ + k]; }
    double& scanned(std::int32_t j, std::int32_t k) { return scanned_[static_cast<std::size_t>(j) * n_ + k]; }
    double merge(std::int32_t receiving, std::int32_t absorbed, std::int32_t x) {
        const double sum = static_cast<double>(static_cast<Sum>(at(receiving, x) + at(absorbed, x)));
        at(receiving, x) = at(x, receiving) = sum;
        scanned(receiving, x) = scanned(x, receiving) = sum;
        return sum;
    }

private:
    std::int32_t n_;
    std::vector<double> sums_;
    std::vector<double> scanned_;
};

template <typename Sum>
void expect_every_sum(const CrossSums<Sum>& sums, PlainSums<Sum>& plain, const std::vector<std::int32_t>& alive,
                      const std::string& where) {
    for (std::size_t q = 0; q < alive.size(); ++q) {
        const std::int32_t row = alive[q];
        std::vector<std::int32_t> partners;
        sums.scan_row(row, alive, [&](std::int32_t partner, double sum) {
            partners.push_back(partner);
            EXPECT_EQ(bits(sum), bits(plain.scanned(partner, row))) << where << " scan of " << row << " at " << partner;
        });
        EXPECT_EQ(partners, std::vector<std::int32_t>(alive.begin(), alive.begin() + static_cast<std::ptrdiff_t>(q)))
            << where << " scan of " << row;
        for (std::size_t p = 0; p < q; ++p) {
            EXPECT_EQ(bits(sums.value(alive[p], row)), bits(plain.at(alive[p], row)))
                << where << " value of " << alive[p] << ", " << row;
        }
    }
}

// Merges random pairs down to one cluster, checking every sum after each
// merge; returns the compactions it took.
template <typename Sum>
std::int32_t merge_all(std::int32_t n, std::uint64_t seed, bool least_room) {
    std::mt19937_64 random(seed);
    const ProximityTriangle triangle = random_triangle(n, random);
    CrossSums<Sum> sums = least_room ? CrossSums<Sum>(triangle, n, 0) : CrossSums<Sum>(triangle, n);
    PlainSums<Sum> plain(triangle, n);
    std::vector<std::int32_t> alive(static_cast<std::size_t>(n));
    for (std::int32_t id = 0; id < n; ++id) alive[static_cast<std::size_t>(id)] = id;
    const std::string where = "n " + std::to_string(n) + " seed " + std::to_string(seed);
    expect_every_sum(sums, plain, alive, where);
    std::vector<double> merged;
    while (alive.size() > 1) {
        // Pairs of neighbours now and then, so that long runs of pairs of
        // single objects fill the rows up as average linkage does.
        std::uniform_int_distribution<std::size_t> pick(0, alive.size() - 1);
        std::size_t j = pick(random);
        std::size_t k = random() % 2 == 0 && j + 1 < alive.size() ? j + 1 : pick(random);
        if (j == k) continue;
        if (k < j) std::swap(j, k);
        const std::int32_t receiving = alive[j];
        const std::int32_t absorbed = alive[k];
        alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(k));
        sums.merge(receiving, absorbed, alive, static_cast<std::int32_t>(j), merged);
        EXPECT_EQ(merged.size(), alive.size()) << where;
        if (merged.size() != alive.size()) return sums.compactions();
        for (std::size_t p = 0; p < alive.size(); ++p) {
            if (p == j) continue;
            const double expected = plain.merge(receiving, absorbed, alive[p]);
            EXPECT_EQ(bits(merged[p]), bits(expected)) << where << " merge into " << receiving << " at " << alive[p];
        }
        expect_every_sum(sums, plain, alive, where + " after merging " + std::to_string(absorbed));
        if (testing::Test::HasFailure()) return sums.compactions();
    }
    return sums.compactions();
}

TEST(CrossSums, EqualAPlainSquareOfSumsOverRandomMerges) {
    for (const bool least_room : {true, false}) {
        std::int32_t compactions = 0;
        for (const std::int32_t n : {2, 3, 4, 5, 8, 13, 31, 64}) {
            for (std::uint64_t seed = 1; seed <= 6; ++seed) {
                compactions += merge_all<double>(n, seed * 100 + static_cast<std::uint64_t>(n), least_room);
                compactions += merge_all<float>(n, seed * 200 + static_cast<std::uint64_t>(n), least_room);
                if (testing::Test::HasFailure()) return;
            }
        }
        // The rows were packed anew many times over, with the tightest room
        // and with the usual one alike.
        EXPECT_GE(compactions, 40) << least_room;
    }
}

// Backing the pool beforehand on several threads changes no sum: the same
// merges over a pool of several pieces, backed and left to the merges, with
// rows of clusters taken all over the pool.
TEST(CrossSums, BackedPoolHoldsTheSameSums) {
    constexpr std::int32_t n = 2000;
    std::mt19937_64 random(11);
    const ProximityTriangle triangle = random_triangle(n, random);
    CrossSums<float> backed(triangle, n);
    CrossSums<float> left(triangle, n);
    ASSERT_GT(CrossSums<float>::budget_for(n) * 4, std::int64_t{2} << 21) << "three pieces of 2 MiB";
    backed.back_pool(3);
    std::vector<std::int32_t> alive(static_cast<std::size_t>(n));
    for (std::int32_t id = 0; id < n; ++id) alive[static_cast<std::size_t>(id)] = id;
    std::vector<double> merged_backed;
    std::vector<double> merged_left;
    while (alive.size() > n / 4) {
        std::uniform_int_distribution<std::size_t> pick(0, alive.size() - 2);
        const std::size_t j = pick(random);
        std::uniform_int_distribution<std::size_t> later(j + 1, alive.size() - 1);
        const std::size_t k = random() % 2 == 0 ? j + 1 : later(random);
        const std::int32_t receiving = alive[j];
        const std::int32_t absorbed = alive[k];
        alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(k));
        backed.merge(receiving, absorbed, alive, static_cast<std::int32_t>(j), merged_backed);
        left.merge(receiving, absorbed, alive, static_cast<std::int32_t>(j), merged_left);
        for (std::size_t p = 0; p < alive.size(); ++p) {
            if (p == j) continue;
            ASSERT_EQ(bits(merged_backed[p]), bits(merged_left[p])) << "merge into " << receiving << " at " << alive[p];
        }
    }
    for (std::size_t q = 1; q < alive.size(); q += 7) {
        for (std::size_t p = 0; p < q; p += 5) {
            ASSERT_EQ(bits(backed.value(alive[p], alive[q])), bits(left.value(alive[p], alive[q])));
        }
    }
}

TEST(CrossSums, RoomBoundedByAQuarterOfTheObjectsSquaredAndAFifth) {
    for (const std::int64_t n : {0, 1, 2, 100, 10000, 20000, 65536}) {
        const std::int64_t quarter = n * n / 4;
        const std::int64_t room = CrossSums<float>::budget_for(n);
        EXPECT_GE(room, quarter) << n;
        EXPECT_LE(room, quarter + quarter / 5) << n;
        // Beyond a fifth, at most 32 MiB more.
        EXPECT_LE(static_cast<std::uint64_t>(room - quarter) * sizeof(float), std::uint64_t{32} << 20) << n;
        EXPECT_GE(CrossSums<float>::bytes_for(n), static_cast<std::uint64_t>(room) * sizeof(float)) << n;
        EXPECT_GE(CrossSums<double>::bytes_for(n), static_cast<std::uint64_t>(CrossSums<double>::budget_for(n)) * 8) << n;
    }
}

}  // namespace
}  // namespace grovelink

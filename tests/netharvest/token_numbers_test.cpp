/*
 * Checks parse_whole_integer as declared in token_numbers.h, with the same table as the number
 * text tests. A token is accepted only when it is an optional sign and decimal digits whose value
 * fits in 32 bits; std::nullopt marks a refusal.
 */
#include "token_numbers.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace netharvest {
namespace {

constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();

// Leading zeros are passed over before the range is judged, so a long run of zeros before 12 still
// gives 12.
TEST(WholeInteger, AcceptsOnlySignAndDigitsWithinThirtyTwoBits) {
    struct Case {
        const char* token;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"+5", 5},
        {"-7", -7},
        {"-0", 0},
        {"000000000000000000000000012", 12},  // leading zeros do not count toward the range
        {"2147483647", int32_max},
        {"-2147483648", int32_min},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {"12abc", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_whole_integer(c.token), c.value) << '"' << c.token << '"';
}

}  // namespace
}  // namespace netharvest

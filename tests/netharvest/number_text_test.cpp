/*
 * Checks the number text routines. parse_whole_integer and parse_whole_real accept a token only
 * when all of it is a number. leading_integer reads a leading integer the way atoi does, but holds
 * at the 32-bit ends instead of failing. append_real_text and append_integer_text write numbers
 * into a string. The table tests put the quoted token in every failure message, so empty tokens
 * and tokens with blanks can be told apart.
 */
#include "number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

namespace netharvest {
namespace {

// The two ends of the 32-bit range: the range cases sit exactly on them or one step past them.
constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();

// A token is kept only when it is one optional sign followed by at least one decimal digit, with
// nothing before or after, and its value fits in 32 bits; std::nullopt marks a refusal. For
// example, "-2147483648" is exactly int32_min and is kept, while "2147483648" is one past
// int32_max and is refused.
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
    // The quotes around the token make a failing empty token or a token with blanks visible in the
    // message.
    for (const Case& c : cases) EXPECT_EQ(parse_whole_integer(c.token), c.value) << '"' << c.token << '"';
}

// Accepted forms are an optional sign, digits with an optional point that may have digits on one
// side only, and an optional exponent in either case with its own sign. Each expected value is
// compared exactly, so the parse must be correctly rounded. For example, a 1 followed by 63 zeros,
// times 1e-62, must come out as exactly 10.0.
TEST(WholeReal, ReadsEveryDecimalForm) {
    struct Case {
        const char* token;
        double value;
    };
    const Case cases[] = {
        {"0.1", 0.1},
        {"-2.5e-7", -2.5e-7},
        {"+1e+2", 100.0},
        {"1E3", 1000.0},
        {"5.", 5.0},
        {".5", 0.5},
        {"-.5e1", -5.0},
        {"42", 42.0},
        {"0e999999999999999999999", 0.0},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
        {"1000000000000000000000000000000000000000000000000000000000000000e-62", 10.0},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_whole_real(c.token), c.value) << '"' << c.token << '"';
}

TEST(WholeReal, UnderflowGivesAZeroOfTheTokensSign) {
    // A 1 at the 401st decimal place, written out in digits instead of with an exponent.
    const std::string tiny_by_digits = "0." + std::string(400, '0') + "1";
    struct Case {
        std::string token;
        bool negative;
    };
    const Case cases[] = {
        {"1e-400", false},
        {"-1e-400", true},
        {"2e-324", false},
        {"-1e-99999999999999999999", true},
        {tiny_by_digits, false},
        {"-0", true},
    };
    for (const Case& c : cases) {
        const auto value = parse_whole_real(c.token);
        // ASSERT ends the case before *value would read an empty optional.
        ASSERT_TRUE(value) << c.token;
        EXPECT_EQ(*value, 0.0) << c.token;
        EXPECT_EQ(std::signbit(*value), c.negative) << c.token;
    }
}

// Also refused is text that strtod would take: infinities, NaN and hexadecimal floats. Values
// beyond the double range, such as 1e400 or -1.8e308, are refused too; they overflow, whereas
// too-small values underflow to zero.
TEST(WholeReal, RefusesEveryOtherForm) {
    // A 401-digit integer, far past the largest double of about 1.8e308.
    const std::string huge_by_digits = "1" + std::string(400, '0');
    const std::string cases[] = {
        "",     "+",   "-",    ".",    "e5",   "1e",     "1e+",   "1e-", "1.5x",  "--1",
        "+-1",  "1..", "1.2.3", " 1",  "1 ",   "inf",    "-inf",  "nan", "NAN",   "infinity",
        "0x1p3", "1e400", "-1.8e308", huge_by_digits, "1e99999999999999999999", "1,5",
    };
    for (const std::string& token : cases) EXPECT_EQ(parse_whole_real(token), std::nullopt) << '"' << token << '"';
}

// Leading white space is skipped, then an optional sign and the digits that follow it are read,
// and the rest is ignored. Text with no digit directly after the optional sign gives 0, so "- 3"
// gives 0. Values out of range hold at the nearest end: "2147483648" gives 2147483647.
TEST(LeadingInteger, ReadsLikeAtoiAndHoldsAtTheRangeEnds) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {
        {"12abc", 12},
        {" -3", -3},
        {"", 0},
        {"\n", 0},
        {"\t\v\f\r +42\n", 42},
        {"abc", 0},
        {"- 3", 0},
        {"+", 0},
        {"3.9", 3},
        {"...", 0},
        {"..", 0},
        {"2147483647", int32_max},
        {"2147483648", int32_max},
        {"99999999999999999999", int32_max},
        {"-2147483648", int32_min},
        {"-99999999999999999999", int32_min},
        {"0000000000000000000000000007", 7},
    };
    for (const Case& c : cases) EXPECT_EQ(leading_integer(c.text), c.value) << '"' << c.text << '"';
}

// Each helper starts from an empty string, so its result is exactly the text that one append adds.
std::string real_text(double value) {
    std::string text;
    append_real_text(text, value);
    return text;
}

std::string integer_text(std::int32_t value) {
    std::string text;
    append_integer_text(text, value);
    return text;
}

// Six digits follow the point, rounded. -2.5e-7 rounds to zero but keeps its minus sign, and so
// does -0.0.
TEST(NumberText, WritesRealsWithSixDecimals) {
    EXPECT_EQ(real_text(0.1), "0.100000");
    EXPECT_EQ(real_text(-2.5e-7), "-0.000000");
    EXPECT_EQ(real_text(0.25), "0.250000");
    EXPECT_EQ(real_text(-3.0), "-3.000000");
    EXPECT_EQ(real_text(-0.0), "-0.000000");
}

TEST(NumberText, RealsMatchTheCLibrarysFixedFormat) {
    // The C library of this platform prints "%f" exactly, so it serves as the
    // reference for values whose digits are easy to get wrong: ties (2^-7 is
    // 0.0078125), values just below a tie, huge and tiny values.
    const double values[] = {0.0078125, 0.0000005, 0.1234565,  2.5,   1e20,   123456789.987654321,
                             1e-310,    -1e300,    std::numeric_limits<double>::max(), 0.9999995, 1.0 / 3.0};
    for (const double value : values) {
        char expected[400];
        // 400 bytes hold the widest case: the largest double prints as 309 integer digits, a point
        // and six decimals, 317 bytes with the terminator.
        std::snprintf(expected, sizeof expected, "%f", value);
        EXPECT_EQ(real_text(value), expected) << value;
    }
}

// int32_min is the one value whose magnitude does not fit in std::int32_t.
TEST(NumberText, WritesIntegersInPlainDecimal) {
    EXPECT_EQ(integer_text(-7), "-7");
    EXPECT_EQ(integer_text(0), "0");
    EXPECT_EQ(integer_text(int32_max), "2147483647");
    EXPECT_EQ(integer_text(int32_min), "-2147483648");
}

}  // namespace
}  // namespace netharvest

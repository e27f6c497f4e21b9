/*
 * Checks the decimal text helpers against the C library forms they follow. parse_decimal must turn
 * each finite decimal token into the nearest double and refuse anything else.
 * parse_leading_integer must read like atoi but clamp to the int32 range. append_fixed6 must print
 * exactly what printf's %f gives. Each test is independent and only compares outputs with the
 * expected values.
 */
#include "decimal_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>
#include <limits>

namespace grovelink {
namespace {

TEST(ParseDecimal, AcceptsTheDecimalFormsOfLf) {
    struct Case {
        const char* token;
        double value;
    };
    // The last three tokens reach the largest finite double, a subnormal, and the smallest
    // subnormal.
    const Case cases[] = {
        {"0", 0.0},          {"12", 12.0},        {"-3", -3.0},       {"+4.5", 4.5},
        {".5", 0.5},         {"5.", 5.0},         {"1e3", 1000.0},    {"1E+03", 1000.0},
        {"-2.5e-7", -2.5e-7}, {"0.1", 0.1},       {"1.7976931348623157e308", DBL_MAX},
        {"1e-310", 1e-310},  {"4.9e-324", 4.9e-324},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_decimal(c.token);
        ASSERT_TRUE(parsed) << c.token;
        EXPECT_EQ(*parsed, c.value) << c.token;
    }
}

TEST(ParseDecimal, UnderflowGivesAZeroOfTheTokensSign) {
    const auto positive = parse_decimal("1e-400");
    // The token is -1e-337, below the smallest subnormal near 4.9e-324, so it must round to a zero
    // that keeps the minus sign.
    const auto negative = parse_decimal("-0.0000001e-330");
    ASSERT_TRUE(positive && negative);
    EXPECT_EQ(*positive, 0.0);
    EXPECT_FALSE(std::signbit(*positive));
    EXPECT_EQ(*negative, 0.0);
    EXPECT_TRUE(std::signbit(*negative));
}

TEST(ParseDecimal, RefusesWhatIsNotAFiniteDecimal) {
    // The last token's exponent is too large for any integer type, and it must still be refused.
    for (const char* token : {"", "-", "+", ".", "e5", "1e", "1e+", "1.5abc", "abc", "inf", "-inf", "nan", "NAN",
                              "infinity", "0x10", "0x1p3", "1e999", "-1.8e308", "1..2", "1,5", "--1", "+-1",
                              "0.001e99999999999999999999"}) {
        EXPECT_FALSE(parse_decimal(token)) << token;
    }
}

TEST(ParseLeadingInteger, ReadsLikeAtoiAndSaturatesLikeStrtol) {
    struct Case {
        const char* line;
        std::int32_t value;
    };
    // Overflow clamps to the nearest bound instead of wrapping, so 2147483648 gives 2147483647. A
    // sign parted from its digits, as in "- 3", reads as 0.
    const Case cases[] = {
        {"12abc", 12},          {" 12abc", 12},        {"abc", 0},           {"", 0},
        {"-3", -3},             {"\t+7\r\n", 7},       {"  -0", 0},          {"- 3", 0},
        {"3.9", 3},             {"2147483647", 2147483647},                  {"2147483648", 2147483647},
        {"99999999999999999999", 2147483647},          {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"-2147483649", std::numeric_limits<std::int32_t>::min()},          {"\v\f 5", 5},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_leading_integer(c.line), c.value) << c.line;
}

TEST(AppendFixed6, PrintsLikePercentF) {
    struct Case {
        double value;
        const char* text;
    };
    // The sign of a negative value survives even when it prints as all zeros, as with -2.5e-7 and
    // -0.0.
    const Case cases[] = {
        {0.7071067811865476, "0.707107"}, {12.0, "12.000000"}, {-2.5e-7, "-0.000000"}, {0.0, "0.000000"},
        {-0.0, "-0.000000"},              {2.5, "2.500000"},   {1e21, "1000000000000000000000.000000"},
        {0.0000005, "0.000000"},          {0.0000015, "0.000002"}, {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const Case& c : cases) {
        std::string out;
        append_fixed6(out, c.value);
        EXPECT_EQ(out, c.text);
    }
    std::string largest;
    append_fixed6(largest, DBL_MAX);
    // DBL_MAX has 309 integer digits, so the point and six zeros make 316 characters.
    EXPECT_EQ(largest.size(), 309u + 7u);
    EXPECT_EQ(largest.substr(0, 17), "17976931348623157");
}

TEST(AppendFixed6, AgreesWithTheCLibraryOnManyValues) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> exponent(-12.0, 30.0);
    for (int i = 0; i < 20000; ++i) {
        // Magnitudes from 1e-12 to 1e30 of both signs cover values that print as signed zeros and
        // values with many integer digits.
        const double value = std::pow(10.0, exponent(random)) * ((random() & 1) ? 1.0 : -1.0);
        char expected[400];
        std::snprintf(expected, sizeof expected, "%f", value);
        std::string out;
        append_fixed6(out, value);
        ASSERT_EQ(out, expected) << value;
    }
}

}  // namespace
}  // namespace grovelink

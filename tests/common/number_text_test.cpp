/*
 * Tests three text helpers. leading_integer reads an integer as atoi does after skipping any kind
 * of white space. append_fixed6 prints a double as "%f" does, with six decimals, checked against
 * fixed cases and against snprintf from the C library. append_integer writes a 64-bit integer in
 * plain decimal.
 */
#include "number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace common {
namespace {

constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();

// The integer itself is the grammar's (number_grammar_test.cpp); atoi
// first passes over white space of every kind.
TEST(LeadingInteger, SkipsLeadingWhiteSpace) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {
        {" 12abc", 12}, {" -3", -3}, {"\n", 0}, {"\t+7\r\n", 7}, {"\t\v\f\r +42\n", 42}, {"\v\f 5", 5}, {"  -0", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(leading_integer(c.text), c.value) << '"' << c.text << '"';
}

// Each wrapper starts from an empty string, so the result holds only what the appender added.
std::string fixed6_text(double value) {
    std::string text;
    append_fixed6(text, value);
    return text;
}

std::string integer_text(std::int64_t value) {
    std::string text;
    append_integer(text, value);
    return text;
}

TEST(AppendFixed6, PrintsLikePercentF) {
    struct Case {
        double value;
        const char* text;
    };
    // The cases fix rounding at the sixth decimal. 0.0000005 gives "0.000000" while 0.0000015
    // gives "0.000002", and -2.5e-7 keeps its minus sign though it rounds to zero.
    const Case cases[] = {
        {0.7071067811865476, "0.707107"},
        {12.0, "12.000000"},
        {0.1, "0.100000"},
        {0.25, "0.250000"},
        {-3.0, "-3.000000"},
        {-2.5e-7, "-0.000000"},
        {0.0, "0.000000"},
        {-0.0, "-0.000000"},
        {2.5, "2.500000"},
        {1e21, "1000000000000000000000.000000"},
        {0.0000005, "0.000000"},
        {0.0000015, "0.000002"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(fixed6_text(c.value), c.text);
    const std::string largest = fixed6_text(DBL_MAX);
    // DBL_MAX has 309 integer digits; adding the point and six zeros makes 316 characters.
    EXPECT_EQ(largest.size(), 309u + 7u);
    EXPECT_EQ(largest.substr(0, 17), "17976931348623157");
    // The minus sign adds one character, giving 317.
    EXPECT_EQ(fixed6_text(-DBL_MAX).size(), 1u + 309u + 7u);
}

TEST(AppendFixed6, AgreesWithTheCLibrary) {
    // The C library of this platform prints "%f" exactly, so it serves as the
    // reference for values whose digits are easy to get wrong: ties (2^-7 is
    // 0.0078125), values just below a tie, huge and tiny values, and many
    // values of random magnitude.
    const double values[] = {0.0078125, 0.0000005, 0.1234565,  2.5,   1e20,   123456789.987654321,
                             1e-310,    -1e300,    std::numeric_limits<double>::max(), 0.9999995, 1.0 / 3.0};
    for (const double value : values) {
        char expected[400];
        std::snprintf(expected, sizeof expected, "%f", value);
        EXPECT_EQ(fixed6_text(value), expected) << value;
    }
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> exponent(-12.0, 30.0);
    for (int i = 0; i < 20000; ++i) {
        // The magnitudes run from 10^-12 to 10^30, with a random sign.
        const double value = std::pow(10.0, exponent(random)) * ((random() & 1) ? 1.0 : -1.0);
        char expected[400];
        std::snprintf(expected, sizeof expected, "%f", value);
        // ASSERT stops the loop at the first mismatch rather than reporting up to 20000 of them.
        ASSERT_EQ(fixed6_text(value), expected) << value;
    }
}

TEST(AppendInteger, WritesPlainDecimal) {
    EXPECT_EQ(integer_text(-7), "-7");
    EXPECT_EQ(integer_text(0), "0");
    EXPECT_EQ(integer_text(int32_max), "2147483647");
    EXPECT_EQ(integer_text(int32_min), "-2147483648");
    // The most negative 64-bit value has no positive counterpart, so it must print without first
    // being negated.
    EXPECT_EQ(integer_text(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

}  // namespace
}  // namespace common

#include "number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "real_extent.h"

namespace common {
namespace {

constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();

// The quick conversion of the reads takes the numbers that real_extent
// shows cannot overflow, and must give what parse_decimal gives, bit for
// bit, zeros of either sign included.
void expect_quick_conversion_agrees(const std::string& token, double value) {
    if (real_extent(token).may_overflow) return;
    const auto quick = decimal_below_overflow(token);
    ASSERT_TRUE(quick) << '"' << token << '"';
    EXPECT_EQ(*quick, value) << '"' << token << '"';
    EXPECT_EQ(std::signbit(*quick), std::signbit(value)) << '"' << token << '"';
}

TEST(ParseDecimal, ReadsEveryDecimalFormOfLf) {
    struct Case {
        const char* token;
        double value;
    };
    const Case cases[] = {
        {"0", 0.0},
        {"12", 12.0},
        {"-3", -3.0},
        {"+4.5", 4.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1E3", 1000.0},
        {"1E+03", 1000.0},
        {"+1e+2", 100.0},
        {"-.5e1", -5.0},
        {"42", 42.0},
        {"-2.5e-7", -2.5e-7},
        {"0.1", 0.1},
        {"0e999999999999999999999", 0.0},
        {"1.7976931348623157e308", DBL_MAX},
        {"1e-310", 1e-310},
        {"4.9e-324", 4.9e-324},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
        {"1000000000000000000000000000000000000000000000000000000000000000e-62", 10.0},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_decimal(c.token);
        ASSERT_TRUE(parsed) << '"' << c.token << '"';
        EXPECT_EQ(*parsed, c.value) << '"' << c.token << '"';
        expect_quick_conversion_agrees(c.token, c.value);
    }
}

TEST(ParseDecimal, UnderflowGivesAZeroOfTheTokensSign) {
    const std::string tiny_by_digits = "0." + std::string(400, '0') + "1";
    struct Case {
        std::string token;
        bool negative;
    };
    const Case cases[] = {
        {"1e-400", false},
        {"-1e-400", true},
        {"-0.0000001e-330", true},
        {"2e-324", false},
        {"-1e-99999999999999999999", true},
        {tiny_by_digits, false},
        {"-0", true},
    };
    for (const Case& c : cases) {
        const auto value = parse_decimal(c.token);
        ASSERT_TRUE(value) << c.token;
        EXPECT_EQ(*value, 0.0) << c.token;
        EXPECT_EQ(std::signbit(*value), c.negative) << c.token;
        expect_quick_conversion_agrees(c.token, *value);
    }
}

TEST(ParseDecimal, RefusesWhatIsNotAFiniteDecimal) {
    const std::string huge_by_digits = "1" + std::string(400, '0');
    const std::string cases[] = {
        "",          "+",           "-",          ".",        "e5",       "1e",       "1e+",
        "1e-",       "1.5x",        "1.5abc",     "abc",      "--1",      "+-1",      "1..",
        "1..2",      "1.2.3",       " 1",         "1 ",       "inf",      "-inf",     "nan",
        "NAN",       "infinity",    "0x10",       "0x1p3",    "1e400",    "1e999",    "-1.8e308",
        huge_by_digits, "1e99999999999999999999", "0.001e99999999999999999999", "1,5",
    };
    for (const std::string& token : cases) EXPECT_EQ(parse_decimal(token), std::nullopt) << '"' << token << '"';
}

TEST(LeadingInteger, ReadsLikeAtoiAndHoldsAtTheRangeEnds) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {
        {"12abc", 12},
        {" 12abc", 12},
        {" -3", -3},
        {"-3", -3},
        {"", 0},
        {"\n", 0},
        {"\t+7\r\n", 7},
        {"\t\v\f\r +42\n", 42},
        {"\v\f 5", 5},
        {"abc", 0},
        {"  -0", 0},
        {"- 3", 0},
        {"+", 0},
        {"3.9", 3},
        {"...", 0},
        {"..", 0},
        {"2147483647", int32_max},
        {"2147483648", int32_max},
        {"99999999999999999999", int32_max},
        {"-2147483648", int32_min},
        {"-2147483649", int32_min},
        {"-99999999999999999999", int32_min},
        {"0000000000000000000000000007", 7},
    };
    for (const Case& c : cases) EXPECT_EQ(leading_integer(c.text), c.value) << '"' << c.text << '"';
}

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
    EXPECT_EQ(largest.size(), 309u + 7u);
    EXPECT_EQ(largest.substr(0, 17), "17976931348623157");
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
        const double value = std::pow(10.0, exponent(random)) * ((random() & 1) ? 1.0 : -1.0);
        char expected[400];
        std::snprintf(expected, sizeof expected, "%f", value);
        ASSERT_EQ(fixed6_text(value), expected) << value;
    }
}

TEST(AppendInteger, WritesPlainDecimal) {
    EXPECT_EQ(integer_text(-7), "-7");
    EXPECT_EQ(integer_text(0), "0");
    EXPECT_EQ(integer_text(int32_max), "2147483647");
    EXPECT_EQ(integer_text(int32_min), "-2147483648");
    EXPECT_EQ(integer_text(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

}  // namespace
}  // namespace common

#include "real_extent.h"

#include <gtest/gtest.h>

#include <string>

#include "number_scanner.h"

namespace common {
namespace {

// The quick path must stop exactly where the piecewise scanner stops and
// agree with it on which numbers are complete.
TEST(RealExtent, StopsWhereTheScannerStops) {
    const char* const texts[] = {
        "0.4100-0.4500", "1e5x", "6END_VECTOR}", "0.35{BEGIN_MATRIX", "7.5 ", "-.5 ", "+5. ", ". ", "-. ", "+ ",
        "x", "", "1e ", "1e+ ", "1E-7,", "1e+-5", "1.2.3", ".e5", "5.e3 ", "0x1p3", "00x1", "1..", "--1", "+-1",
        "12abc", "inf", "nan", "-infinity", "2-7", "0.05END_MATRIX}", "1e5e5", "9\x1a",
    };
    for (const char* text : texts) {
        DecimalScanner scanner;
        const std::string_view view(text);
        const std::size_t taken = scanner.take(view);
        const RealExtent extent = real_extent(view);
        EXPECT_EQ(extent.length, taken) << '"' << text << '"';
        EXPECT_EQ(extent.complete, scanner.value().has_value()) << '"' << text << '"';
    }
}

TEST(RealExtent, TellsHexadecimalForms) {
    struct Case {
        const char* text;
        bool hexadecimal;
    };
    const Case cases[] = {
        {"0x1p3", true}, {"-0X10", true}, {"+0x", true}, {"00x1", false}, {"0.x", false},
        {"1x", false},   {"0e1x", false}, {"0 x", false}, {"0", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(real_extent(c.text).hexadecimal, c.hexadecimal) << c.text;
}

TEST(RealExtent, NothingAtTheEndOfTheText) {
    // At the end of a file the text ahead is empty and has no address.
    const RealExtent extent = real_extent(std::string_view{});
    EXPECT_EQ(extent.length, 0u);
    EXPECT_FALSE(extent.complete);
    EXPECT_FALSE(extent.hexadecimal);
}

TEST(RealExtent, FlagsEveryNumberThatMightOverflow) {
    struct Case {
        std::string text;
        bool may_overflow;
    };
    const Case cases[] = {
        {"1e307 ", false},
        {"9.99e307 ", false},
        {"1e308 ", true},
        {"1.7976931348623157e308 ", true},
        {"0.0001e312 ", true},  // leading zeros count: flagged, though it reads
        {"1e-400 ", false},
        {std::string(308, '9') + " ", false},
        {std::string(309, '9') + " ", true},
        {"1e99999999999999999999999 ", true},
        {"1e-99999999999999999999999 ", false},
        {"0.000000 ", false},
    };
    for (const Case& c : cases) EXPECT_EQ(real_extent(c.text).may_overflow, c.may_overflow) << c.text;
}

}  // namespace
}  // namespace common

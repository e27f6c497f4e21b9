/*
 * Tests the incremental DecimalScanner and IntegerScanner by feeding each text in pieces of one
 * character, two characters or all at once, as a buffered reader would. Each check looks at how
 * many characters the number takes and what value it gives. The scan helper stops offering text
 * once a piece is not taken whole, so a scanner must say, inside the piece, where its number ends.
 * Values are compared with the sign of zero included, and long random numbers are checked against
 * the whole-token reader parse_decimal.
 */
#include "number_scanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "number_text.h"

namespace common {
namespace {

// What one scan gives: the characters the scanner took, and its value as a double, or nothing.
struct Scanned {
    std::size_t taken;
    std::optional<double> value;
};

// Feeds `text` in pieces of `piece_length` characters, as a buffered reader
// would, until the scanner stops taking characters.
template <typename Scanner>
Scanned scan(std::string_view text, std::size_t piece_length = std::string_view::npos) {
    Scanner scanner;
    std::size_t taken = 0;
    // Each round offers the rest of the text up to piece_length characters; substr clamps the
    // length, so npos offers the whole rest at once.
    while (taken < text.size()) {
        const std::string_view piece = text.substr(taken, piece_length);
        const std::size_t n = scanner.take(piece);
        taken += n;
        // A piece not taken whole means the number ended inside it, so the text after it is never
        // offered.
        if (n < piece.size()) break;
    }
    // The value is carried over as optional<double>, so results from both scanners compare the
    // same way.
    const auto value = scanner.value();
    return {taken, value ? std::optional<double>(*value) : std::nullopt};
}

// taken counts the characters the scanner takes even when it yields no value; for example, "1e"
// takes 2 and gives nothing.
struct Case {
    const char* text;
    std::size_t taken;  // characters that belong to the number
    std::optional<double> value;
};

// Pieces of 1 and 2 put cuts inside the sign, the digits and the exponent. A failed ASSERT on the
// value's presence leaves this function before a missing value is read. signbit tells -0.0 from
// 0.0, which EXPECT_EQ treats as equal.
void expect_cases(const Case* first, const Case* last, bool as_real) {
    for (const Case* c = first; c != last; ++c) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::string_view::npos}) {
            const Scanned got = as_real ? scan<DecimalScanner>(c->text, piece) : scan<IntegerScanner>(c->text, piece);
            EXPECT_EQ(got.taken, c->taken) << c->text << " in pieces of " << piece;
            ASSERT_EQ(got.value.has_value(), c->value.has_value()) << c->text;
            if (got.value) {
                EXPECT_EQ(*got.value, *c->value) << c->text;
                EXPECT_EQ(std::signbit(*got.value), std::signbit(*c->value)) << c->text;
            }
        }
    }
}

// "0x10" takes only its "0" and reads as 0, because 'x' cannot continue a decimal number.
TEST(DecimalScanner, StopsWhereTheNumberCannotGoOn) {
    const Case cases[] = {
        {"0.4100-0.4500", 6, 0.41},
        {"-0.4500", 7, -0.45},
        {"0.35{BEGIN_MATRIX", 4, 0.35},
        {"1e5x", 3, 1e5},
        {"1.5.3", 3, 1.5},
        {".5", 2, 0.5},
        {"5.", 2, 5.0},
        {"5.e2", 4, 500.0},
        {"-.5E+1", 6, -5.0},
        {"-1e-400", 7, -0.0},
        {"4.9406564584124654e-324", 23, 4.9406564584124654e-324},
        {"1.7976931348623157e308", 22, std::numeric_limits<double>::max()},
        {"0e99999999999999999999999", 25, 0.0},
        {"0x10", 1, 0.0},  // a hexadecimal form reads as 0, then "x10"
    };
    expect_cases(std::begin(cases), std::end(cases), true);
}

// An overflow such as "1e400" takes all 5 characters yet gives no value, while "-1e-400" above
// gives a negative zero.
TEST(DecimalScanner, FaultsAreNoValue) {
    const Case cases[] = {
        {"1e", 2, std::nullopt},   {"1e+", 3, std::nullopt},   {"1ex", 2, std::nullopt},
        {".", 1, std::nullopt},    {"-", 1, std::nullopt},     {"+.e1", 2, std::nullopt},
        {"inf", 0, std::nullopt},  {"nan", 0, std::nullopt},   {"x", 0, std::nullopt},
        {"1e400", 5, std::nullopt}, {"1.7976931348623159e308", 22, std::nullopt},
        {"6END_VECTOR}", 2, std::nullopt},  // "6E" starts an exponent that never comes
    };
    expect_cases(std::begin(cases), std::end(cases), true);
}

TEST(DecimalScanner, NumbersOfAnyLengthAreCorrectlyRounded) {
    const std::string zeros(5000, '0');
    EXPECT_EQ(scan<DecimalScanner>(zeros + "1").value, 1.0);
    EXPECT_EQ(scan<DecimalScanner>("0." + zeros + "1e5001").value, 1.0);
    EXPECT_EQ(scan<DecimalScanner>("1" + zeros + "e-5000").value, 1.0);
    // 2^53 + 1 lies halfway between two doubles: exactly halfway rounds to
    // even, the least bit beyond it rounds up, however far out it stands.
    const std::string halfway = "9007199254740993." + zeros;
    EXPECT_EQ(scan<DecimalScanner>(halfway).value, 9007199254740992.0);
    EXPECT_EQ(scan<DecimalScanner>(halfway + "1").value, 9007199254740994.0);

    // Long random numbers, whole and in small pieces, against the whole-token
    // reader of the same grammar.
    std::mt19937 random(7);
    // Up to 1200 digits, an optional point and an exponent from -400 to 299. Each text is one
    // whole number, so every piece size must take all of it.
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int digits = 1 + static_cast<int>(random() % 1200);
        for (int i = 0; i < digits; ++i) text.push_back(static_cast<char>('0' + random() % 10));
        if (random() % 2) text.insert(random() % text.size(), ".");
        text += "e" + std::to_string(static_cast<int>(random() % 700) - 400);
        const auto expected = parse_decimal(text);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::string_view::npos}) {
            const Scanned got = scan<DecimalScanner>(text, piece);
            EXPECT_EQ(got.taken, text.size()) << text;
            EXPECT_EQ(got.value, expected) << text;
        }
    }
}

// The 32-bit range is -2147483648 to 2147483647. One past either end takes all its digits but
// gives no value, and a sign with no digit after it takes 1 character and gives nothing.
TEST(IntegerScanner, ReadsSignAndDigitsInto32Bits) {
    const Case cases[] = {
        {"2-7", 1, 2.0},
        {"-7", 2, -7.0},
        {"7.5", 1, 7.0},
        {"6END_VECTOR}", 1, 6.0},
        {"2147483647", 10, 2147483647.0},
        {"-2147483648x", 11, -2147483648.0},
        {"0000000000000000000000012", 25, 12.0},
        {".5", 0, std::nullopt},
        {"-", 1, std::nullopt},
        {"+-3", 1, std::nullopt},
        {"2147483648", 10, std::nullopt},
        {"-2147483649", 11, std::nullopt},
        {"99999999999999999999999999", 26, std::nullopt},
    };
    expect_cases(std::begin(cases), std::end(cases), false);
}

}  // namespace
}  // namespace common

// The grammar of "%lf" and "%ld" in one table of cases each. Every case is
// read the three ways the libraries meet a number: as a whole token, at the
// front of a text in memory, and given piece by piece, cut at every place
// as the end of a read buffer would cut it.
#include "number_grammar.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "number_text.h"

namespace common {
namespace {

constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();

// The number takes the whole text.
constexpr std::size_t whole = std::string::npos;

const std::string zeros(5000, '0');
const std::string halfway = "9007199254740993." + zeros;  // 2^53 + 1, between two doubles

// A text, the characters of it the number at its front takes, and what
// reading that number gives when the text ends where it does: its value,
// or nothing.
struct RealCase {
    std::string text;
    std::size_t length;
    std::optional<double> value;
};

const RealCase real_cases[] = {
    // The forms of a real.
    {"0", whole, 0.0},
    {"12", whole, 12.0},
    {"42", whole, 42.0},
    {"-3", whole, -3.0},
    {"+4.5", whole, 4.5},
    {".5", whole, 0.5},
    {"5.", whole, 5.0},
    {"0.1", whole, 0.1},
    {"1e3", whole, 1000.0},
    {"1E3", whole, 1000.0},
    {"1E+03", whole, 1000.0},
    {"+1e+2", whole, 100.0},
    {"-.5e1", whole, -5.0},
    {"-.5E+1", whole, -5.0},
    {"5.e2", whole, 500.0},
    {"-2.5e-7", whole, -2.5e-7},
    {"1000000000000000000000000000000000000000000000000000000000000000e-62", whole, 10.0},
    // The ends of the range of a double.
    {"1.7976931348623157e308", whole, DBL_MAX},
    {"1e-310", whole, 1e-310},
    {"4.9e-324", whole, 4.9e-324},
    {"4.9406564584124654e-324", whole, std::numeric_limits<double>::denorm_min()},
    {"1.7976931348623159e308", whole, std::nullopt},
    {"1e400", whole, std::nullopt},
    {"1e999", whole, std::nullopt},
    {"-1.8e308", whole, std::nullopt},
    {"1" + std::string(400, '0'), whole, std::nullopt},
    {"1e99999999999999999999", whole, std::nullopt},
    {"0.001e99999999999999999999", whole, std::nullopt},
    // Too small for a double: a zero of the number's sign.
    {"1e-400", whole, 0.0},
    {"-1e-400", whole, -0.0},
    {"-0.0000001e-330", whole, -0.0},
    {"2e-324", whole, 0.0},
    {"-1e-99999999999999999999", whole, -0.0},
    {"0." + std::string(400, '0') + "1", whole, 0.0},
    {"-0", whole, -0.0},
    {"0e999999999999999999999", whole, 0.0},
    {"0e99999999999999999999999", whole, 0.0},
    // Long runs of digits, correctly rounded: exactly halfway rounds to
    // even, the least digit beyond it rounds up, however far out it stands.
    {zeros + "1", whole, 1.0},
    {"0." + zeros + "1e5001", whole, 1.0},
    {"1" + zeros + "e-5000", whole, 1.0},
    {halfway, whole, 9007199254740992.0},
    {halfway + "1", whole, 9007199254740994.0},
    // The number ends at the first character that cannot continue it.
    {"0.4100-0.4500", 6, 0.41},
    {"-0.4500", whole, -0.45},
    {"0.35{BEGIN_MATRIX", 4, 0.35},
    {"2-7", 1, 2.0},
    {"1e5x", 3, 1e5},
    {"1e5e5", 3, 1e5},
    {"1E-7,", 4, 1e-7},
    {"1.5x", 3, 1.5},
    {"1.5abc", 3, 1.5},
    {"12abc", 2, 12.0},
    {"1.5.3", 3, 1.5},
    {"1.2.3", 3, 1.2},
    {"1..", 2, 1.0},
    {"1..2", 2, 1.0},
    {"1,5", 1, 1.0},
    {"1 ", 1, 1.0},
    {"7.5 ", 3, 7.5},
    {"-.5 ", 3, -0.5},
    {"+5. ", 3, 5.0},
    {"5.e3 ", 4, 5000.0},
    {"9\x1a", 1, 9.0},
    {"12345678901234567890:", 20, 12345678901234567890.0},
    {"1234567890123456789/", 19, 1234567890123456789.0},
    {"0.12345678\xff", 10, 0.12345678},
    // No number: nothing that starts one, a sign or point without a digit,
    // an exponent mark without digits (one after a digit is taken).
    {"", 0, std::nullopt},
    {" 1", 0, std::nullopt},
    {"x", 0, std::nullopt},
    {"abc", 0, std::nullopt},
    {"e5", 0, std::nullopt},
    {"inf", 0, std::nullopt},
    {"-inf", 1, std::nullopt},
    {"-infinity", 1, std::nullopt},
    {"infinity", 0, std::nullopt},
    {"nan", 0, std::nullopt},
    {"NAN", 0, std::nullopt},
    {"+", whole, std::nullopt},
    {"-", whole, std::nullopt},
    {".", whole, std::nullopt},
    {"+ ", 1, std::nullopt},
    {". ", 1, std::nullopt},
    {"-. ", 2, std::nullopt},
    {"--1", 1, std::nullopt},
    {"+-1", 1, std::nullopt},
    {".e5", 1, std::nullopt},
    {"+.e1", 2, std::nullopt},
    {"1e", whole, std::nullopt},
    {"1e+", whole, std::nullopt},
    {"1e-", whole, std::nullopt},
    {"1e ", 2, std::nullopt},
    {"1e+ ", 3, std::nullopt},
    {"1ex", 2, std::nullopt},
    {"1e+-5", 3, std::nullopt},
    {"6END_VECTOR}", 2, std::nullopt},
    {"0.05END_MATRIX}", 5, std::nullopt},
    // Hexadecimal: a lone zero, signed or not, before 'x' or 'X'.
    {"0x10", 1, std::nullopt},
    {"0x1p3", 1, std::nullopt},
    {"-0X10", 2, std::nullopt},
    {"+0x", 2, std::nullopt},
    {"00x1", 2, 0.0},
    {"0.x", 2, 0.0},
    {"0e1x", 3, 0.0},
    {"1x", 1, 1.0},
    {"0 x", 1, 0.0},
};

std::string shown(const std::string& text) { return '"' + text.substr(0, 40) + (text.size() > 40 ? "...\"" : "\""); }

void expect_same_value(std::optional<double> got, std::optional<double> expected, const std::string& how) {
    ASSERT_EQ(got.has_value(), expected.has_value()) << how;
    if (!got) return;
    EXPECT_EQ(*got, *expected) << how;
    EXPECT_EQ(std::signbit(*got), std::signbit(*expected)) << how;
}

// The places a text is cut at: every one, but in a long text only those
// near its ends and some between.
std::vector<std::size_t> cut_places(std::size_t size) {
    std::vector<std::size_t> places;
    for (std::size_t k = 0; k <= size; ++k) {
        if (size <= 100 || k <= 40 || k + 40 >= size || k % 97 == 0) places.push_back(k);
    }
    return places;
}

// Hands `text` to `take` in pieces that end at `cuts` and at the text's
// end, as a buffered reader would, until a piece is not taken whole;
// returns the characters taken.
template <typename Take>
std::size_t take_in_pieces(std::string_view text, const std::vector<std::size_t>& cuts, Take take) {
    std::size_t from = 0;
    for (std::size_t k = 0; k <= cuts.size(); ++k) {
        const std::size_t to = k < cuts.size() ? cuts[k] : text.size();
        const std::string_view piece = text.substr(from, to - from);
        const std::size_t taken = take(piece);
        if (taken < piece.size()) return from + taken;
        from = to;
    }
    return from;
}

// Cuts after one place, and cuts after every character.
std::vector<std::vector<std::size_t>> cuttings(std::size_t size) {
    std::vector<std::vector<std::size_t>> result;
    for (const std::size_t k : cut_places(size)) result.push_back({k});
    if (size > 1) {
        std::vector<std::size_t> every;
        for (std::size_t k = 1; k < size; ++k) every.push_back(k);
        result.push_back(every);
    }
    return result;
}

int character_at(const std::string& text, std::size_t at) {
    return at < text.size() ? static_cast<unsigned char>(text[at]) : end_of_text;
}

TEST(RealGrammar, EveryCaseReadsAlikeWholeInTextAndInPieces) {
    for (const RealCase& c : real_cases) {
        const std::size_t length = c.length == whole ? c.text.size() : c.length;

        // At the front of a text in memory; at the end of a file the text
        // ahead is empty and has no address.
        const std::string_view text = c.text.empty() ? std::string_view{} : std::string_view(c.text);
        const RealInText real = real_in_text(text);
        EXPECT_EQ(real.length, length) << shown(c.text);
        EXPECT_EQ(real.reaches_end, length == c.text.size()) << shown(c.text);
        const std::optional<double> in_text =
            real.readable ? real_value(text.substr(0, real.length)) : std::nullopt;
        expect_same_value(in_text, c.value, shown(c.text) + " in a text");
        // What cannot overflow is converted without a second look.
        if (real.readable && !c.value) {
            EXPECT_TRUE(real.may_overflow) << shown(c.text);
        }

        // As a whole token: only a number that is the whole text.
        expect_same_value(parse_decimal(c.text), length == c.text.size() ? c.value : std::nullopt,
                          shown(c.text) + " as a token");

        // In pieces.
        for (const std::vector<std::size_t>& cuts : cuttings(c.text.size())) {
            RealPieces pieces;
            const std::size_t taken = take_in_pieces(c.text, cuts, [&](std::string_view p) { return pieces.take(p); });
            const std::string how = shown(c.text) + " in " + std::to_string(cuts.size() + 1) + " pieces, the first " +
                                    std::to_string(cuts.front());
            EXPECT_EQ(taken, length) << how;
            expect_same_value(pieces.value_before(character_at(c.text, taken)), c.value, how);
        }
    }
}

TEST(RealGrammar, FlagsEveryNumberThatMightOverflow) {
    struct Case {
        std::string text;
        bool may_overflow;
    };
    const Case cases[] = {
        {"1e307 ", false},
        {"9.99e307 ", false},
        {"1e308 ", true},
        {"1.7976931348623157e308 ", true},
        {"0.0001e312 ", true},
        {"1e-400 ", false},
        {std::string(308, '9') + " ", false},
        {std::string(309, '9') + " ", true},
        {"1e99999999999999999999999 ", true},
        {"1e-99999999999999999999999 ", false},
        {"0.000000 ", false},
    };
    for (const Case& c : cases) EXPECT_EQ(real_in_text(c.text).may_overflow, c.may_overflow) << c.text;
}

// Long random numbers, whole and in pieces, against from_chars on the
// whole text, on both sides of the length beyond which a number is
// converted through its leading significant digits.
TEST(RealGrammar, NumbersOfAnyLengthAreCorrectlyRounded) {
    std::mt19937 random(7);
    for (int round = 0; round < 1000; ++round) {
        std::string text;
        const int digits = 1 + static_cast<int>(random() % (2 * longest_direct_number));
        for (int i = 0; i < digits; ++i) text.push_back(static_cast<char>('0' + random() % 10));
        if (random() % 2) text.insert(random() % text.size(), ".");
        text += "e" + std::to_string(static_cast<int>(random() % 700) - 400);

        double reference = 0.0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), reference);
        ASSERT_EQ(end, text.data() + text.size());
        const std::optional<double> expected = parse_decimal(text);
        if (error == std::errc{}) {
            expect_same_value(expected, reference, text);
        }
        for (const std::vector<std::size_t>& cuts : {std::vector<std::size_t>{7}, std::vector<std::size_t>{1, 2, 3}}) {
            RealPieces pieces;
            EXPECT_EQ(take_in_pieces(text, cuts, [&](std::string_view p) { return pieces.take(p); }), text.size());
            expect_same_value(pieces.value_before(end_of_text), expected, text);
        }
    }
}

// A text, the characters of it the integer at its front takes, what "%ld"
// reads there into 32 bits (nothing without a digit or outside the range),
// and what atoi reads (0 without a digit, held at the range's ends).
struct IntegerCase {
    std::string text;
    std::size_t length;
    std::optional<std::int32_t> value;
    std::int32_t held;
};

const IntegerCase integer_cases[] = {
    {"-7", whole, -7, -7},
    {"-3", whole, -3, -3},
    {"-0", whole, 0, 0},
    {"2-7", 1, 2, 2},
    {"7.5", 1, 7, 7},
    {"3.9", 1, 3, 3},
    {"12abc", 2, 12, 12},
    {"+7\r\n", 2, 7, 7},
    {"6END_VECTOR}", 1, 6, 6},
    {"0000000000000000000000012", whole, 12, 12},
    {"0000000000000000000000000007", whole, 7, 7},
    // The 32-bit range, and beyond it.
    {"2147483647", whole, int32_max, int32_max},
    {"-2147483648", whole, int32_min, int32_min},
    {"-2147483648x", 11, int32_min, int32_min},
    {"2147483648", whole, std::nullopt, int32_max},
    {"-2147483649", whole, std::nullopt, int32_min},
    {"-21474836480", whole, std::nullopt, int32_min},
    {"21474836470", whole, std::nullopt, int32_max},
    {"99999999999999999999", whole, std::nullopt, int32_max},
    {"-99999999999999999999", whole, std::nullopt, int32_min},
    {"99999999999999999999999999", whole, std::nullopt, int32_max},
    // No digit.
    {"", 0, std::nullopt, 0},
    {"abc", 0, std::nullopt, 0},
    {".5", 0, std::nullopt, 0},
    {"..", 0, std::nullopt, 0},
    {"...", 0, std::nullopt, 0},
    {"+", whole, std::nullopt, 0},
    {"-", whole, std::nullopt, 0},
    {"- 3", 1, std::nullopt, 0},
    {"+-3", 1, std::nullopt, 0},
};

TEST(IntegerGrammar, EveryCaseReadsAlikeWholeInTextAndInPieces) {
    for (const IntegerCase& c : integer_cases) {
        const std::size_t length = c.length == whole ? c.text.size() : c.length;
        EXPECT_EQ(leading_integer(c.text), c.held) << shown(c.text);
        for (const std::vector<std::size_t>& cuts : cuttings(c.text.size())) {
            IntegerShape integer;
            const std::size_t taken = take_in_pieces(c.text, cuts, [&](std::string_view piece) {
                return static_cast<std::size_t>(integer.walk(piece.data(), piece.data() + piece.size()) - piece.data());
            });
            const std::string how = shown(c.text) + " in " + std::to_string(cuts.size() + 1) + " pieces, the first " +
                                    std::to_string(cuts.front());
            EXPECT_EQ(taken, length) << how;
            EXPECT_EQ(integer.value(), c.value) << how;
            EXPECT_EQ(integer.held_value(), c.held) << how;
        }
    }
}

}  // namespace
}  // namespace common

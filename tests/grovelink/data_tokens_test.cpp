// The data file's numbers read from the stream: numbers of any length,
// numbers that touch, places where no number can be read, numbers and
// faults cut by the ends of the read buffer, and the Ctrl-Z byte that ends
// the file.
#include "input/data_tokens.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "file_handle.h"
#include "temp_folder.h"

namespace grovelink {
namespace {

using Numbers = std::vector<double>;

// The read buffer holds this many bytes: text placed around this offset is
// cut by a refill.
constexpr std::size_t buffer_bytes = std::size_t{1} << 16;

// Every number the file gives, up to the end or the first place where no
// number can be read.
Numbers numbers_of(const std::string& content) {
    testsupport::TempFolder folder;
    folder.write("data.txt", content);
    const common::FileHandle file = common::open_for_reading((folder / "data.txt").string().c_str());
    EXPECT_TRUE(file);
    if (!file) return {};
    DataTokens tokens(file.get());
    Numbers numbers;
    while (const auto value = tokens.next_number()) numbers.push_back(*value);
    return numbers;
}

std::string repeated(std::size_t count, char c) { return std::string(count, c); }

// Blanks that put the next token's first character at `offset` of the file.
std::string blanks_to(std::size_t offset) { return repeated(offset, ' '); }

struct Case {
    const char* what;
    std::string content;
    Numbers numbers;
};

void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(numbers_of(c.content), c.numbers) << c.what;
}

TEST(DataTokens, NumbersOfAnyLengthAreRead) {
    const std::string zeros = repeated(5000, '0');
    const std::string beyond_buffer = repeated(buffer_bytes + 5000, '0');
    expect_cases({
        {"5000 leading zeros", zeros + "1 2", {1.0, 2.0}},
        {"a fraction of 5000 zeros", "0." + zeros + "1e5001", {1.0}},
        {"longer than the buffer", beyond_buffer + "16 3", {16.0, 3.0}},
        {"longer than the buffer, at the end of the file", "-" + beyond_buffer + "16", {-16.0}},
        {"exponent longer than the buffer", "1e-" + beyond_buffer + "1", {0.1}},
        // 2^53 + 1 is halfway between two doubles: only a digit far out
        // decides that it rounds up.
        {"halfway, decided far out", "9007199254740993." + beyond_buffer + "1", {9007199254740994.0}},
        {"halfway, ties to even", "9007199254740993." + beyond_buffer, {9007199254740992.0}},
        {"ordinary numbers cut by a refill", blanks_to(buffer_bytes - 3) + "12.5e1 -0.25", {125.0, -0.25}},
        {"sign alone before a refill", blanks_to(buffer_bytes - 1) + "-7 1", {-7.0, 1.0}},
        {"exponent mark before a refill", blanks_to(buffer_bytes - 2) + "5e2 1", {500.0, 1.0}},
        {"number ends at the last byte of the buffer", blanks_to(buffer_bytes - 2) + "42 1", {42.0, 1.0}},
        {"number ends the file with a full buffer", blanks_to(buffer_bytes - 2) + "42", {42.0}},
        {"too small for a double", zeros + "1e-400", {0.0}},
    });
}

// A number ends at the first character that cannot continue it, and the
// next read starts there: fixed-width columns that touch are read apart.
TEST(DataTokens, NumbersEndWhereTheyCannotGoOn) {
    expect_cases({
        {"minus signs", "2-7", {2.0, -7.0}},
        {"fixed-width columns", "0.4100-0.4500\n-1.2500+0.0625", {0.41, -0.45, -1.25, 0.0625}},
        {"plus signs", "+1+2+3", {1.0, 2.0, 3.0}},
        {"exponents", "1e5-1e-5+2E+1", {1e5, -1e-5, 20.0}},
        {"a second point", "1.5.5", {1.5, 0.5}},
        {"points at either end", "1..5-.5", {1.0, 0.5, -0.5}},
        {"too small for a double, then another", "1e-999-1", {0.0, -1.0}},
        {"every kind of white space", "12\t-3\r\n+4\v5\f6 7", {12.0, -3.0, 4.0, 5.0, 6.0, 7.0}},
        {"leading zeros, hexadecimal only after a lone zero", "00x1", {0.0}},
        {"a zero with a point before an x", "0.x", {0.0}},
        {"a zero with an exponent before an x", "0e1x", {0.0}},
    });
}

// Where a number is needed and none can be read there, the reads stop; the
// numbers before that place have been read.
TEST(DataTokens, ReadsStopWhereNoNumberCanBeRead) {
    const std::string zeros = repeated(5000, '0');
    const std::string beyond_buffer = repeated(buffer_bytes + 5000, '0');
    expect_cases({
        {"text", "1.5abc 2", {1.5}},
        {"a sign alone", "1 - 2", {1.0}},
        {"a sign at the end of the file", "1-", {1.0}},
        {"a point alone", "1 . 2", {1.0}},
        {"a sign and a point", "1 -. 2", {1.0}},
        {"an exponent mark without digits", "1 1e 2", {1.0}},
        {"an exponent sign without digits", "1 1e+ 2", {1.0}},
        {"an exponent mark before text", "1 1ex 2", {1.0}},
        {"another exponent mark", "1e5e5", {1e5}},
        {"hexadecimal", "1 0x10", {1.0}},
        {"signed hexadecimal", "1 -0X1", {1.0}},
        {"infinite", "1 inf", {1.0}},
        {"infinite with a sign", "1 -infinity", {1.0}},
        {"not a number", "1 nan", {1.0}},
        {"too large for a double", "1 1e999 2", {1.0}},
        {"a NUL byte", std::string("1\0 2", 4), {1.0}},
        {"text behind 5000 zeros", "1 " + zeros + "1x 2", {1.0, 1.0}},
        {"text behind a number longer than the buffer", "1 " + beyond_buffer + "1.5abc 2", {1.0, 1.5}},
        {"text at the front of a long number", "1 x" + beyond_buffer, {1.0}},
        {"a second point far out", "1 0." + beyond_buffer + ".x", {1.0, 0.0}},
        {"exponent mark without digits at the end of the file", "1 1" + beyond_buffer + "e", {1.0}},
        {"exponent sign without digits", "1 1" + beyond_buffer + "e+ 2", {1.0}},
        {"too large for a double far out", "1 " + beyond_buffer + "1e999 2", {1.0}},
        {"infinite after leading zeros", "1 " + zeros + "inf", {1.0, 0.0}},
        {"NUL behind a long number", "1 " + beyond_buffer + std::string(1, '\0') + "1", {1.0, 0.0}},
    });
}

// The reads go on across the ends of the read buffer exactly as inside it:
// where two numbers touch, where a number or a fault is cut by the end.
TEST(DataTokens, NumbersTouchingAcrossTheEndOfTheBuffer) {
    const std::string beyond_buffer = repeated(buffer_bytes + 5000, '0');
    expect_cases({
        {"sign at the first byte of a refill", blanks_to(buffer_bytes - 1) + "2-7", {2.0, -7.0}},
        {"sign at the last byte of the buffer", blanks_to(buffer_bytes - 2) + "2-7", {2.0, -7.0}},
        {"exponent cut by a refill", blanks_to(buffer_bytes - 2) + "1e5-1", {1e5, -1.0}},
        {"a long number between two", "2-" + beyond_buffer + "16-3", {2.0, -16.0, -3.0}},
        {"a second point far out", "0." + beyond_buffer + "5.5", {0.0, 0.5}},
        {"text cut by a refill", blanks_to(buffer_bytes - 2) + "1.5abc 1", {1.5}},
        {"text after a long number", beyond_buffer + "1e5x", {1e5}},
        {"hexadecimal cut by a refill", blanks_to(buffer_bytes - 1) + "0x10 1", {}},
        {"signed hexadecimal cut by a refill", blanks_to(buffer_bytes - 2) + "-0x10 1", {}},
        {"not hexadecimal: zeros before the x", blanks_to(buffer_bytes - 2) + "00x10 1", {0.0}},
        {"exponent mark before text, cut by a refill", blanks_to(buffer_bytes - 1) + "1ex 1", {}},
        {"sign alone before a refill, then text", blanks_to(buffer_bytes - 1) + "-x 1", {}},
    });
}

TEST(DataTokens, CtrlZEndsTheFile) {
    const std::string beyond_buffer = repeated(buffer_bytes + 5000, '0');
    expect_cases({
        {"after the last number", "1 16\x1a", {1.0, 16.0}},
        {"hides the numbers after it", "1 2\x1a 3 4", {1.0, 2.0}},
        {"hides garbage after it", "1 2\x1a garbage \x01\xff", {1.0, 2.0}},
        {"ends a token", "1 2\x1a" "5 3", {1.0, 2.0}},
        {"first byte", "\x1a 1 2", {}},
        {"after a line end", "1\r\n2\r\n\x1a\r\n3\r\n", {1.0, 2.0}},
        {"ends an exponent mark, which then has no digits", "1 2e\x1a" "5", {1.0}},
        {"first byte of a refill", blanks_to(buffer_bytes - 2) + "16\x1a 1", {16.0}},
        {"last byte of the buffer", blanks_to(buffer_bytes - 3) + "16\x1a 1", {16.0}},
        {"ends a token longer than the buffer", beyond_buffer + "16\x1a" "99", {16.0}},
        {"after the buffer, hiding the rest", blanks_to(buffer_bytes + 10) + "7\x1a 8", {7.0}},
    });
}

}  // namespace
}  // namespace grovelink

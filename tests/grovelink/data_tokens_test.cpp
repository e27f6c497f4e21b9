// The data file's numbers through the token reader: numbers of any length,
// tokens that are no numbers, tokens cut by the ends of the read buffer, and
// the Ctrl-Z byte that ends the file.
#include "data_tokens.h"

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

// Every number the file gives, up to the end or the first token that is no
// number.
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
        // The longest token read whole, and one character more.
        {"4096 characters", "1" + repeated(4089, '0') + "e-4089 2", {1.0, 2.0}},
        {"4097 characters", "1" + repeated(4090, '0') + "e-4090 2", {1.0, 2.0}},
        {"a fraction of 5000 zeros", "0." + zeros + "1e5001", {1.0}},
        {"longer than the buffer", beyond_buffer + "16 3", {16.0, 3.0}},
        {"longer than the buffer, at the end of the file", "-" + beyond_buffer + "16", {-16.0}},
        {"exponent longer than the buffer", "1e-" + beyond_buffer + "1", {0.1}},
        // 2^53 + 1 is halfway between two doubles: only a digit far out
        // decides that it rounds up.
        {"halfway, decided far out", "9007199254740993." + beyond_buffer + "1", {9007199254740994.0}},
        {"halfway, ties to even", "9007199254740993." + beyond_buffer, {9007199254740992.0}},
        {"ordinary tokens cut by a refill", blanks_to(buffer_bytes - 3) + "12.5e1 -0.25", {125.0, -0.25}},
        {"sign alone before a refill", blanks_to(buffer_bytes - 1) + "-7 1", {-7.0, 1.0}},
        {"exponent mark before a refill", blanks_to(buffer_bytes - 2) + "5e2 1", {500.0, 1.0}},
        {"token ends at the last byte of the buffer", blanks_to(buffer_bytes - 2) + "42 1", {42.0, 1.0}},
        {"token ends the file with a full buffer", blanks_to(buffer_bytes - 2) + "42", {42.0}},
        {"too small for a double", zeros + "1e-400", {0.0}},
    });
}

TEST(DataTokens, ATokenThatIsNoNumberStopsTheReadWhateverItsLength) {
    const std::string zeros = repeated(5000, '0');
    const std::string beyond_buffer = repeated(buffer_bytes + 5000, '0');
    expect_cases({
        {"text behind 5000 zeros", "1 " + zeros + "1x 2", {1.0}},
        {"text behind a token longer than the buffer", "1 " + beyond_buffer + "1.5abc 2", {1.0}},
        {"text at the front of a long token", "1 x" + beyond_buffer, {1.0}},
        {"a second point far out", "1 0." + beyond_buffer + ".5", {1.0}},
        {"exponent mark without digits at the end of the file", "1 1" + beyond_buffer + "e", {1.0}},
        {"exponent sign without digits", "1 1" + beyond_buffer + "e+ 2", {1.0}},
        {"too large for a double", "1 " + beyond_buffer + "1e999 2", {1.0}},
        {"infinite after leading zeros", "1 " + zeros + "inf", {1.0}},
        {"hexadecimal cut by a refill", blanks_to(buffer_bytes - 2) + "0x10 1", {}},
        {"text cut by a refill", blanks_to(buffer_bytes - 2) + "1.5abc 1", {}},
        {"NUL inside a long token", "1 " + beyond_buffer + std::string(1, '\0') + "1", {1.0}},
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

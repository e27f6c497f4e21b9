/*
 * Tests the token reading. A TokenFile is opened on a real file in a temporary folder, next_token
 * pulls white-space-separated tokens from it, and token_is, integer_of_token, skip_to_marker and
 * pass_over_tokens are built on top of it. The fixture writes the content, opens the file and
 * hands back its one TokenFile; remaining_tokens then drains whatever is left. Each token carries
 * its text and a flag `whole`, which is false for tokens longer than kept_token_length. Such
 * tokens match no marker and give no integer.
 */
#include "reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_folder.h"

namespace netharvest {
namespace {

using testsupport::TempFolder;

// A file holding `content`, open for token reading; the folder lives as
// long as the fixture.
class TokenFileTest : public ::testing::Test {
protected:
    // The helper throws instead of asserting because gtest's ASSERT macros need a function that
    // returns void, and this one returns a reference.
    TokenFile& file_holding(const std::string& content) {
        folder_.write("input.txt", content);
        if (!file_.open(folder_.text("input.txt"))) throw std::runtime_error("cannot open the input");
        return file_;
    }

    // Every token left in the file, as text.
    std::vector<std::string> remaining_tokens() {
        // Loops until next_token gives an empty optional, that is, until the end of the file.
        std::vector<std::string> tokens;
        while (const auto token = next_token(file_)) tokens.emplace_back(token->text);
        return tokens;
    }

    // folder_ is declared before file_, and members are destroyed in reverse order, so the folder
    // outlives the open file.
    TempFolder folder_;
    TokenFile file_;
};

using Tokens = std::vector<std::string>;

// Space, tab, newline, CR, vertical tab and form feed all end a token. Runs of them, including
// CRLF, yield no empty tokens.
TEST_F(TokenFileTest, EveryWhiteSpaceSeparatesAlike) {
    file_holding("  a\tb\nc\r\nd\ve\ff  \r\n\n g");
    EXPECT_EQ(remaining_tokens(), (Tokens{"a", "b", "c", "d", "e", "f", "g"}));
}

// A second read after the end must again give no token.
TEST_F(TokenFileTest, FilesWithoutTokensGiveNone) {
    for (const char* content : {"", " \r\n\t\v\f "}) {
        file_holding(content);
        EXPECT_EQ(next_token(file_), std::nullopt) << '"' << content << '"';
        EXPECT_EQ(next_token(file_), std::nullopt) << "after the end";
    }
}

// The explicit lengths (11 here, 6 in the expected token) carry the embedded NUL into std::string;
// a plain C string would stop at it.
TEST_F(TokenFileTest, OtherBytesBelongToTokens) {
    // NUL and bytes above 127 are no white space.
    file_holding(std::string("EP\0OCH \xff\xfe x", 11));
    EXPECT_EQ(remaining_tokens(), (Tokens{std::string("EP\0OCH", 6), "\xff\xfe", "x"}));
}

// Sixty bytes fit in the kept length, so that token is whole. "EPOCH" followed by sixty 'S' must
// not match EPOCH, which shows that token_is compares the entire token, not a prefix.
TEST_F(TokenFileTest, LongTokensAreReadWholeAndComparedWhole) {
    const std::string sixty(60, 'z');
    const std::string marker_then_more = "EPOCH" + std::string(60, 'S');
    file_holding(sixty + " " + marker_then_more + " EPOCH");
    auto token = next_token(file_);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->text, sixty);
    EXPECT_TRUE(token->whole);
    token = next_token(file_);
    ASSERT_TRUE(token);
    EXPECT_FALSE(token_is(*token, "EPOCH"));
    token = next_token(file_);
    ASSERT_TRUE(token);
    EXPECT_TRUE(token_is(*token, "EPOCH"));
}

// A token longer than kept_token_length comes back once, with whole set to false. Its remaining
// bytes are skipped, not returned as further tokens, so the next token is "5". Such a token is no
// marker even when it starts with EPOCH, and gives no integer.
TEST_F(TokenFileTest, TokensBeyondTheKeptLengthAreNeverSplit) {
    const std::string beyond(kept_token_length + 100, '7');
    file_holding("EPOCH" + beyond + " 5 " + beyond);
    auto token = next_token(file_);
    ASSERT_TRUE(token);
    EXPECT_FALSE(token->whole);
    EXPECT_FALSE(token_is(*token, "EPOCH"));
    EXPECT_EQ(integer_of_token(*token), std::nullopt);
    token = next_token(file_);
    ASSERT_TRUE(token);
    EXPECT_TRUE(token_is(*token, "5"));
    token = next_token(file_);
    ASSERT_TRUE(token);
    EXPECT_FALSE(token->whole);
    EXPECT_EQ(integer_of_token(*token), std::nullopt) << "an index token too long to keep";
    EXPECT_EQ(next_token(file_), std::nullopt);
}

// "first" plus the padding come to buffer_size - 3 bytes, so "{BEGIN_VECTOR" starts 3 bytes before
// the first fill ends and has to be joined with the next fill.
TEST_F(TokenFileTest, ATokenAcrossTheReadBufferStaysWhole) {
    // The second token starts a few bytes before the end of the first fill.
    const std::string padding(common::InputFile::buffer_size - 3, ' ');
    file_holding("first" + padding.substr(5) + "{BEGIN_VECTOR next");
    EXPECT_EQ(remaining_tokens(), (Tokens{"first", "{BEGIN_VECTOR", "next"}));
}

// The search passes over "EPOCHS", "epoch" and "xEPOCH" and stops just after the exact token
// EPOCH, leaving "after" to be read next.
TEST_F(TokenFileTest, MarkersAreMatchedWholeAndCaseSensitively) {
    file_holding("EPOCHS epoch xEPOCH EPOCH after");
    ASSERT_EQ(skip_to_marker(file_, "EPOCH"), Status::ok);
    EXPECT_EQ(remaining_tokens(), (Tokens{"after"}));
}

// Each search starts at the token after the previous match, so a marker is never found twice. With
// no third marker, the search reads to the end and reports Status::fault.
TEST_F(TokenFileTest, AMarkerIsSoughtFromTheNextToken) {
    file_holding("EPOCH x EPOCH");
    ASSERT_EQ(skip_to_marker(file_, "EPOCH"), Status::ok);
    ASSERT_EQ(skip_to_marker(file_, "EPOCH"), Status::ok);
    EXPECT_EQ(skip_to_marker(file_, "EPOCH"), Status::fault) << "no third marker";
}

TEST_F(TokenFileTest, AMarkerAtTheVeryEndIsFound) {
    file_holding("a b EPOCH");
    EXPECT_EQ(skip_to_marker(file_, "EPOCH"), Status::ok);
}

// Two of the three tokens pass. The second call then finds only one token left and faults.
TEST_F(TokenFileTest, PassingOverTokensNeedsThemAll) {
    file_holding("a b c");
    EXPECT_EQ(pass_over_tokens(file_, 2), Status::ok);
    EXPECT_EQ(pass_over_tokens(file_, 2), Status::fault);
}

// For a whole token, leading digits decide the value: runs of dots and text that starts with a
// non-digit give 0, not an empty optional, and trailing letters are ignored.
TEST(IntegerOfToken, FollowsTheLeadingDigits) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {{"..", 0}, {"....", 0}, {"...", 0}, {"5abc", 5}, {"-3", -3}, {"+8", 8}, {"x9", 0}};
    for (const Case& c : cases) EXPECT_EQ(integer_of_token(Token{c.text, true}), c.value) << c.text;
}

// A folder either fails to open, which ends the test early, or opens and then fails on the first
// read. In that case read_failed must report the failure, so it is not taken for an empty file.
TEST(TokenFile, AFolderReadsAsAFailedFile) {
    TempFolder folder;
    TokenFile file;
    // Some systems refuse to open a folder, others open it and fail to read.
    if (!file.open(folder.path().string())) return;
    EXPECT_EQ(next_token(file), std::nullopt);
    EXPECT_TRUE(file.read_failed());
}

}  // namespace
}  // namespace netharvest

// Reading the training program's files: white-space separated tokens taken
// one after another in a single forward pass, and numbers read as whole
// tokens. Line ends are white space like any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "input_file.h"
#include "status.h"

namespace netharvest {

// A token as read. A token longer than `kept_token_length` is still read to
// its end, so it is never split; only its first `kept_token_length`
// characters are kept and `whole` is false. Where grovelink refuses an
// overlong data token outright, netharvest cuts it short: a marker search
// passes over it, and only reading it as a number fails.
struct Token {
    std::string_view text;
    bool whole = true;
};

// No number or marker comes anywhere near this length; the bound keeps the
// memory of a run independent of its inputs.
inline constexpr std::size_t kept_token_length = 4096;

// One input file of a run together with the text of its latest token.
class TokenFile {
public:
    bool open(const std::string& path) { return input_.open(path); }
    bool read_failed() const { return input_.read_failed(); }

private:
    friend std::optional<Token> next_token(TokenFile& file);

    common::InputFile input_;
    std::string text_;
};

// The next token of the file, after any white space (blank, tab, line feed,
// carriage return, vertical tab, form feed); nothing at the end of the file.
// The token stays valid until the next call.
std::optional<Token> next_token(TokenFile& file);

// True when the token is exactly `text`, compared whole and byte for byte.
bool token_is(const Token& token, std::string_view text);

// Reads tokens until one is `marker`, leaving the file right after it; a
// fault when the file ends first.
Status skip_to_marker(TokenFile& file, std::string_view marker);

// Reads `count` tokens and passes them over; a fault when the file ends first.
Status pass_over_tokens(TokenFile& file, int count);

// Reads the next token as a 32-bit integer (whole-token form of
// `parse_whole_integer`, token_numbers.h); nothing when it is no such
// integer or the file has ended.
std::optional<std::int32_t> read_integer(TokenFile& file);

// Reads the next token as a finite real (whole-token form of
// `common::parse_decimal`); nothing when it is no such real or the file has ended.
std::optional<double> read_real(TokenFile& file);

// The integer of a token taken as an index: its leading sign and digits as
// `common::leading_integer` reads them, 0 without digits. Nothing for a token too
// long to be kept whole.
std::optional<std::int32_t> integer_of_token(const Token& token);

}  // namespace netharvest

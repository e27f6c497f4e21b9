// Number text of both libraries: how a token or a metafile line becomes a
// number, and how a number becomes the text of a result line. Identical on
// every platform. What a library accepts beyond this (netharvest's whole
// 32-bit integer tokens) stays in the library, built on these pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// The largest finite double: the bound a "no value yet" minimum starts from.
inline constexpr double largest_finite = std::numeric_limits<double>::max();

// The white space of "%lf" and atoi: blank, tab, line feed, vertical tab,
// form feed, carriage return.
constexpr bool is_c_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// How many characters at the front of `text` are white space.
inline std::size_t white_space_length(std::string_view text) {
    std::size_t length = 0;
    while (length < text.size() && is_c_space(static_cast<unsigned char>(text[length]))) ++length;
    return length;
}

// How many characters at the front of `text` are not: the token there.
inline std::size_t token_length(std::string_view text) {
    std::size_t length = 0;
    while (length < text.size() && !is_c_space(static_cast<unsigned char>(text[length]))) ++length;
    return length;
}

// A whole token as a finite double: the token must be one real of the
// grammar of "%lf" (number_grammar.h), whole, or it is nothing, and so is
// a value too large for a double; a value too small for a double becomes a
// zero of the token's sign, as "%lf" gives.
std::optional<double> parse_decimal(std::string_view token);

// The integer at the start of a text, in the manner of atoi: leading white
// space, then an integer of the grammar of "%ld" (number_grammar.h) up to
// the first other character; 0 without digits. Values beyond the 32-bit
// range are held at its nearest end.
std::int32_t leading_integer(std::string_view text);

// A double as "%f" prints it: fixed notation, six decimals, correctly
// rounded. Written to `out`, which has room for `fixed6_room` characters
// (the largest double has 309 integer digits; a sign, the point and six
// decimals come on top); returns the end of the text.
inline constexpr std::size_t fixed6_room = 330;
char* format_fixed6(char* out, double value);

// An integer as "%d" prints it: decimal, a minus sign for negative values.
// Written to `out`, which has room for `integer_room` characters; returns
// the end of the text.
inline constexpr std::size_t integer_room = 24;
char* format_integer(char* out, std::int64_t value);

// The same, appended to a string.
void append_fixed6(std::string& out, double value);
void append_integer(std::string& out, std::int64_t value);

}  // namespace common

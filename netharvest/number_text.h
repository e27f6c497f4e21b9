// The text of numbers: how a token or a metafile line becomes a number, and
// how a number becomes the text of a result line. Identical on every
// platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace netharvest {

// A whole token as a 32-bit integer: an optional sign and one or more
// decimal digits, nothing else; nothing when the token has another form or
// its value lies outside the 32-bit range.
std::optional<std::int32_t> parse_whole_integer(std::string_view token);

// A whole token as a finite double: an optional sign, decimal digits with an
// optional point (at least one digit), an optional exponent. The value is
// the correctly rounded one. Nothing for any other form ("inf", "nan",
// hexadecimal, trailing characters) or a value too large for a double; a
// value too small for a double becomes a zero of the token's sign.
std::optional<double> parse_whole_real(std::string_view token);

// The integer at the start of a text, in the manner of atoi: leading white
// space, an optional sign and the decimal digits up to the first other
// character; 0 without digits. Values beyond the 32-bit range are held at
// its nearest end.
std::int32_t leading_integer(std::string_view text);

// Appends an integer in decimal, a minus sign for negative values.
void append_integer_text(std::string& out, std::int32_t value);

// Appends a double in fixed notation with six decimals, correctly rounded.
void append_real_text(std::string& out, double value);

}  // namespace netharvest

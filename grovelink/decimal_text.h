// Number text of grovelink: the one way numbers are read from the data file
// and written to the result files, identical on every platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace grovelink {

// Reads a whole token as a finite decimal double: optional sign, digits with
// an optional point (at least one digit), optional exponent. The value is the
// correctly rounded one, as "%lf" gives. Values too large for a double, "inf",
// "nan", hexadecimal forms and trailing characters are refused. Values too
// small for a double become a zero of the token's sign, as "%lf" gives.
std::optional<double> parse_decimal(std::string_view token);

// Integer at the start of a metafile line, in the manner of atoi: leading
// white space, an optional sign, decimal digits up to the first other
// character; no digits gives 0. Values beyond the 32-bit range saturate.
std::int32_t parse_leading_integer(std::string_view line);

// Appends a double as "%f" prints it: fixed notation, six decimals.
void append_fixed6(std::string& out, double value);

// Appends an integer as "%d" prints it.
void append_integer(std::string& out, std::int64_t value);

}  // namespace grovelink

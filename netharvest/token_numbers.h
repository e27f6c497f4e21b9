// How netharvest reads a token as a number. Reals take the shared decimal
// form (common::parse_decimal), as grovelink's data do; integers are
// netharvest's own: a whole token holding a 32-bit integer, where a metafile
// line is read like atoi (common::leading_integer).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace netharvest {

// A whole token as a 32-bit integer: an optional sign and one or more
// decimal digits, nothing else; nothing when the token has another form or
// its value lies outside the 32-bit range.
std::optional<std::int32_t> parse_whole_integer(std::string_view token);

}  // namespace netharvest

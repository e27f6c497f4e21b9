/*
 * Checks the token's shape by hand, then converts it with from_chars, which also reports values
 * beyond the 32-bit range.
 */
#include "token_numbers.h"

#include <charconv>
#include <system_error>

#include "number_text.h"

namespace netharvest {

std::optional<std::int32_t> parse_whole_integer(std::string_view token) {
    std::size_t digits_start = 0;
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) digits_start = 1;
    std::size_t digits_end = digits_start;
    while (digits_end < token.size() && common::is_decimal_digit(token[digits_end])) ++digits_end;
    // An empty token, a bare sign or a trailing non-digit stops here, so token[0] below always
    // exists; "+7" passes, "7x" does not.
    if (digits_end == digits_start || digits_end != token.size()) return std::nullopt;

    // from_chars takes a minus sign but no plus sign.
    const std::size_t parse_start = token[0] == '+' ? 1 : 0;
    std::int32_t value = 0;
    const char* last = token.data() + token.size();
    const auto [end, error] = std::from_chars(token.data() + parse_start, last, value);
    // A well-formed token such as 2147483648 still fails here, as out of range.
    if (error != std::errc{} || end != last) return std::nullopt;
    return value;
}

}  // namespace netharvest

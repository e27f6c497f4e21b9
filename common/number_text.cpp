/*
 * Turns tokens and metafile lines into numbers and numbers into result text. parse_decimal accepts
 * a token only when the real the grammar finds there spans it whole and is readable;
 * leading_integer skips white space before walking an integer; the format functions write through
 * std::to_chars into caller buffers, which the append functions supply on the stack.
 */
#include "number_text.h"

#include <charconv>

#include "number_grammar.h"

namespace common {

std::optional<double> parse_decimal(std::string_view token) {
    const RealInText real = real_in_text(token);
    // Text left after the real makes the length fall short of the token, so the whole token is
    // refused.
    if (real.length != token.size() || !real.readable) return std::nullopt;
    return real_value(token);
}

std::int32_t leading_integer(std::string_view text) {
    const std::size_t space = white_space_length(text);
    IntegerShape integer;
    // The walk starts past the white space and may run to the text's end.
    integer.walk(text.data() + space, text.data() + text.size());
    return integer.held_value();
}

char* format_fixed6(char* out, double value) {
    return std::to_chars(out, out + fixed6_room, value, std::chars_format::fixed, 6).ptr;
}

char* format_integer(char* out, std::int64_t value) { return std::to_chars(out, out + integer_room, value).ptr; }

void append_fixed6(std::string& out, double value) {
    char text[fixed6_room];
    out.append(text, format_fixed6(text, value));
}

void append_integer(std::string& out, std::int64_t value) {
    char text[integer_room];
    out.append(text, format_integer(text, value));
}

}  // namespace common

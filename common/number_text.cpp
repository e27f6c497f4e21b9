#include "number_text.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace common {
namespace {

std::size_t count_digits(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && is_decimal_digit(text[end])) ++end;
    return end - from;
}

// A decimal token taken apart: where its unsigned text starts, and the
// decimal exponent of its leading nonzero digit (the power of ten it stands
// for), which tells a value too large for a double from one too small.
struct DecimalShape {
    bool negative = false;
    std::size_t unsigned_start = 0;
    std::int64_t leading_digit_power = 0;
};

// Keeps exponents far beyond any double's range at a bound that still
// decides overflow against underflow, so no arithmetic can overflow.
std::int64_t bounded_exponent(std::string_view digits) {
    constexpr std::int64_t bound = 1'000'000'000;
    std::int64_t value = 0;
    for (const char c : digits) {
        value = value * 10 + (c - '0');
        if (value > bound) return bound;
    }
    return value;
}

std::optional<DecimalShape> decimal_shape(std::string_view token) {
    DecimalShape shape;
    std::size_t i = 0;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        shape.negative = token[i] == '-';
        ++i;
    }
    shape.unsigned_start = i;

    const std::size_t integer_start = i;
    const std::size_t integer_digits = count_digits(token, i);
    i += integer_digits;
    std::size_t fraction_start = i;
    std::size_t fraction_digits = 0;
    if (i < token.size() && token[i] == '.') {
        fraction_start = ++i;
        fraction_digits = count_digits(token, i);
        i += fraction_digits;
    }
    if (integer_digits + fraction_digits == 0) return std::nullopt;

    std::int64_t exponent = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
            exponent_negative = token[i] == '-';
            ++i;
        }
        const std::size_t exponent_digits = count_digits(token, i);
        if (exponent_digits == 0) return std::nullopt;
        exponent = bounded_exponent(token.substr(i, exponent_digits));
        if (exponent_negative) exponent = -exponent;
        i += exponent_digits;
    }
    if (i != token.size()) return std::nullopt;

    // Integer digits from the first nonzero one give the power directly;
    // when the integer part is all zeros, the zeros that open the fraction
    // lower it.
    const std::string_view integer_part = token.substr(integer_start, integer_digits);
    const std::size_t first_nonzero = integer_part.find_first_not_of('0');
    if (first_nonzero != std::string_view::npos) {
        shape.leading_digit_power = exponent + static_cast<std::int64_t>(integer_digits - first_nonzero) - 1;
    } else {
        const std::string_view fraction = token.substr(fraction_start, fraction_digits);
        const std::size_t fraction_zeros = std::min(fraction.find_first_not_of('0'), fraction.size());
        shape.leading_digit_power = exponent - static_cast<std::int64_t>(fraction_zeros) - 1;
    }
    return shape;
}

// The value of the unsigned text of a whole decimal number; `error` says
// whether it lay out of the range of a double.
double unsigned_value(std::string_view digits, std::errc& error) {
    double value = 0.0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
    error = result.ptr == digits.data() + digits.size() ? result.ec : std::errc::invalid_argument;
    return value;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view token) {
    const auto shape = decimal_shape(token);
    if (!shape) return std::nullopt;
    std::errc error{};
    double value = unsigned_value(token.substr(shape->unsigned_start), error);
    if (error == std::errc::result_out_of_range) {
        // Out of range either way: a leading digit worth 1 or more means the
        // value overflowed, one worth less that it underflowed to zero.
        if (shape->leading_digit_power >= 0) return std::nullopt;
        value = 0.0;
    } else if (error != std::errc{}) {
        return std::nullopt;
    }
    return shape->negative ? -value : value;
}

std::optional<double> decimal_below_overflow(std::string_view number) {
    const bool negative = !number.empty() && number.front() == '-';
    const bool signed_number = negative || (!number.empty() && number.front() == '+');
    std::errc error{};
    double value = unsigned_value(number.substr(signed_number ? 1 : 0), error);
    // Below 10^308 nothing overflows: out of range is a value too small.
    if (error == std::errc::result_out_of_range) value = 0.0;
    else if (error != std::errc{}) return std::nullopt;
    return negative ? -value : value;
}

std::int32_t leading_integer(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The value grows toward its sign, so that the 32-bit minimum is
    // reached exactly, and is held at the range's end once it gets there.
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (; i < text.size() && is_decimal_digit(text[i]); ++i) {
        const int digit = text[i] - '0';
        value = negative ? std::max(lowest, value * 10 - digit) : std::min(highest, value * 10 + digit);
    }
    return static_cast<std::int32_t>(value);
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

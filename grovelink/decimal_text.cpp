#include "decimal_text.h"

#include <charconv>
#include <limits>

namespace grovelink {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Shape of a decimal token, found while checking its grammar.
struct DecimalShape {
    bool negative = false;
    std::size_t body = 0;  // offset of the first character after the sign
    // Decimal exponent of the leading nonzero digit, when there is one; used
    // only to tell an overflow from an underflow.
    std::int64_t magnitude = 0;
    bool has_nonzero_digit = false;
};

std::int64_t saturating_append_digit(std::int64_t value, char digit) {
    constexpr std::int64_t cap = std::int64_t{1} << 40;
    return value >= cap ? cap : value * 10 + (digit - '0');
}

std::optional<DecimalShape> check_decimal_shape(std::string_view t) {
    DecimalShape shape;
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        shape.negative = t[i] == '-';
        ++i;
    }
    shape.body = i;
    std::int64_t int_digits_after_lead = 0;  // integer digits from the first nonzero one
    std::int64_t fraction_zeros_before_lead = 0;
    std::size_t digits = 0;
    for (; i < t.size() && is_digit(t[i]); ++i, ++digits) {
        if (t[i] != '0') shape.has_nonzero_digit = true;
        if (shape.has_nonzero_digit) ++int_digits_after_lead;
    }
    const bool nonzero_in_integer_part = shape.has_nonzero_digit;
    if (i < t.size() && t[i] == '.') {
        for (++i; i < t.size() && is_digit(t[i]); ++i, ++digits) {
            if (!shape.has_nonzero_digit) {
                if (t[i] == '0') ++fraction_zeros_before_lead;
                else shape.has_nonzero_digit = true;
            }
        }
    }
    if (digits == 0) return std::nullopt;
    std::int64_t exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            exponent_negative = t[i] == '-';
            ++i;
        }
        if (i == t.size() || !is_digit(t[i])) return std::nullopt;
        for (; i < t.size() && is_digit(t[i]); ++i) exponent = saturating_append_digit(exponent, t[i]);
        if (exponent_negative) exponent = -exponent;
    }
    if (i != t.size()) return std::nullopt;
    shape.magnitude = nonzero_in_integer_part ? exponent + int_digits_after_lead - 1
                                              : exponent - fraction_zeros_before_lead - 1;
    return shape;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view token) {
    const auto shape = check_decimal_shape(token);
    if (!shape) return std::nullopt;
    double value = 0.0;
    const char* first = token.data() + shape->body;
    const char* last = token.data() + token.size();
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (end != last) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Only the extremes land here: a leading digit at or above 10^0
        // means the value overflowed, below it that it underflowed to zero.
        if (shape->magnitude >= 0) return std::nullopt;
        value = 0.0;
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    return shape->negative ? -value : value;
}

std::int32_t parse_leading_integer(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && is_c_space(line[i])) ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
        negative = line[i] == '-';
        ++i;
    }
    // Accumulate toward the sign so that the 32-bit minimum is reachable,
    // and saturate instead of overflowing.
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (; i < line.size() && is_digit(line[i]); ++i) {
        const int digit = line[i] - '0';
        value = negative ? value * 10 - digit : value * 10 + digit;
        if (value < lowest) value = lowest;
        if (value > highest) value = highest;
    }
    return static_cast<std::int32_t>(value);
}

void append_fixed6(std::string& out, double value) {
    // The largest double prints with 309 integer digits.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    out.append(buffer, result.ptr);
}

void append_integer(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

}  // namespace grovelink

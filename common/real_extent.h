// Where a "%lf" conversion stops when the text it reads lies in memory: the
// quick path of the real reads of both libraries (real_reads.h), for the
// usual number that lies whole in the read buffer together with the
// character that ends it. It stops exactly where DecimalScanner stops, which
// reads the numbers that run across the end of the buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "number_text.h"

namespace common {

struct RealExtent {
    // Characters that belong to the number, from the front of the text.
    std::size_t length = 0;
    // A digit in the mantissa, and digits after an exponent mark if there is
    // one; an incomplete number ("", "-", ".", "1e", "1e+") is a fault.
    bool complete = false;
    // The number is a lone zero, signed or not, and an 'x' or 'X' follows:
    // the hexadecimal form of "%lf", which is refused.
    bool hexadecimal = false;
    // The magnitude may reach beyond the largest double; when false, the
    // value is below 10^308 and reading it can never overflow.
    bool may_overflow = false;
};

namespace real_extent_detail {

// 10^308 is below the largest double (about 1.8 x 10^308).
inline constexpr std::int64_t safe_power_limit = 308;
// Exponents are held here once beyond it, far past any double and far from
// overflowing a sum with a digit count.
inline constexpr std::int64_t exponent_cap = std::int64_t{1} << 40;

}  // namespace real_extent_detail

// The end of the run of decimal digits that starts at `p`: the first
// character of [p, end) that is no digit, or `end`.
inline const char* skip_digits(const char* p, const char* end) {
    while (p < end && is_decimal_digit(*p)) ++p;
    return p;
}

// Inline: it runs once for every real of every record.
[[gnu::always_inline]] inline RealExtent real_extent(std::string_view text) {
    const char* const start = text.data();
    const char* const end = start + text.size();
    const char* p = start;
    if (p < end && (*p == '+' || *p == '-')) ++p;

    const char* const integer_start = p;
    p = skip_digits(p, end);
    const std::int64_t integer_digits = p - integer_start;
    bool has_mantissa = integer_digits > 0;
    if (p < end && *p == '.') {
        const char* const fraction_start = ++p;
        p = skip_digits(p, end);
        has_mantissa = has_mantissa || p > fraction_start;
    }

    RealExtent extent;
    extent.complete = has_mantissa;
    std::int64_t exponent = 0;
    // An exponent mark continues the number only after a digit.
    if (has_mantissa && p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        const char* const exponent_start = p;
        for (; p < end && is_decimal_digit(*p); ++p) {
            exponent = std::min(real_extent_detail::exponent_cap, exponent * 10 + (*p - '0'));
        }
        extent.complete = p > exponent_start;
        if (negative) exponent = -exponent;
    }

    extent.length = static_cast<std::size_t>(p - start);
    // A lone digit, so neither point nor exponent: "0x" is hexadecimal.
    extent.hexadecimal = p - integer_start == 1 && p < end && (*p == 'x' || *p == 'X') && *integer_start == '0';
    // The value is below 10^(integer digits + exponent), leading zeros and
    // all, so a smaller power than the limit can never overflow. Neither
    // term can overflow: the digits lie in memory and the exponent is capped.
    extent.may_overflow = integer_digits + exponent > real_extent_detail::safe_power_limit;
    return extent;
}

}  // namespace common

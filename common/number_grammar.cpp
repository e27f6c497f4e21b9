#include "number_grammar.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace common {
namespace {

// The magnitude the text [first, last) stands for, and in `out_of_range`
// whether it lay out of the range of a double; nothing when from_chars
// does not take the whole text or fails otherwise.
std::optional<double> magnitude_of(const char* first, const char* last, bool& out_of_range) {
    double magnitude = 0.0;
    const auto [end, error] = std::from_chars(first, last, magnitude, std::chars_format::general);
    out_of_range = error == std::errc::result_out_of_range;
    if (end != last || (error != std::errc{} && !out_of_range)) return std::nullopt;
    return magnitude;
}

// The end of the run of zeros that starts at `p`, eight at a time first:
// a number may hold millions of them.
const char* zeros_end(const char* p, const char* last) {
    constexpr std::uint64_t eight_zeros = 0x3030303030303030;
    while (last - p >= 8 && eight_characters(p) == eight_zeros) p += 8;
    while (p < last && *p == '0') ++p;
    return p;
}

std::optional<double> long_real_value(std::string_view number) {
    RealShape shape;
    SignificantDigits digits;
    shape.walk(number.data(), number.data() + number.size(), digits);
    return digits.value(shape);
}

}  // namespace

std::optional<double> real_value(std::string_view number) {
    if (number.size() > longest_direct_number) return long_real_value(number);
    // from_chars takes no '+': the sign is applied here.
    const bool negative = !number.empty() && number.front() == '-';
    const std::size_t sign = negative || (!number.empty() && number.front() == '+') ? 1 : 0;
    bool out_of_range = false;
    const std::optional<double> magnitude =
        magnitude_of(number.data() + sign, number.data() + number.size(), out_of_range);
    if (out_of_range) return long_real_value(number);
    if (!magnitude) return std::nullopt;
    return negative ? -*magnitude : *magnitude;
}

void SignificantDigits::operator()(const char* first, const char* last, bool in_fraction) {
    if (!nonzero_) {
        // Zeros ahead of the first nonzero digit are no significant digits:
        // after the point each moves that digit one place further right.
        const char* const nonzero = zeros_end(first, last);
        if (in_fraction) point_shift_ = std::max(point_shift_ - (nonzero - first), -shift_cap);
        first = nonzero;
        if (first == last) return;
        nonzero_ = true;
    }
    if (!in_fraction) point_shift_ = std::min(point_shift_ + (last - first), shift_cap);
    const std::size_t taken = std::min(static_cast<std::size_t>(last - first), kept_digits - count_);
    std::memcpy(kept_ + count_, first, taken);
    count_ += taken;
    if (!dropped_nonzero_) dropped_nonzero_ = zeros_end(first + taken, last) != last;
}

std::optional<double> SignificantDigits::value(const RealShape& shape) const {
    const double zero = shape.negative() ? -0.0 : 0.0;
    if (!nonzero_) return zero;
    // 0.<digits>e<exponent>: at most kept_digits + 1 digits and a short exponent.
    const std::int64_t exponent = point_shift_ + shape.exponent();
    char text[kept_digits + 40];
    char* out = text;
    *out++ = '0';
    *out++ = '.';
    std::memcpy(out, kept_, count_);
    out += count_;
    if (dropped_nonzero_) *out++ = '1';
    *out++ = 'e';
    out = std::to_chars(out, text + sizeof text, exponent).ptr;
    bool out_of_range = false;
    const std::optional<double> magnitude = magnitude_of(text, out, out_of_range);
    if (out_of_range) {
        // Too large when the first digit stands for 1 or more, too small
        // when it stands for less.
        if (exponent > 0) return std::nullopt;
        return zero;
    }
    if (!magnitude) return std::nullopt;
    return shape.negative() ? -*magnitude : *magnitude;
}

std::int32_t IntegerShape::held_value() const {
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(negative_ ? std::max(lowest, -magnitude_) : std::min(highest, magnitude_));
}

}  // namespace common

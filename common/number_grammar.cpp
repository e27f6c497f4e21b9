#include "number_grammar.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace common {
namespace {

// The magnitude `text` stands for, and whether it lay out of the range of a
// double; nothing when from_chars does not take the whole text.
std::optional<double> magnitude_of(const char* first, const char* last, bool& out_of_range) {
    double magnitude = 0.0;
    const auto [end, error] = std::from_chars(first, last, magnitude, std::chars_format::general);
    out_of_range = error == std::errc::result_out_of_range;
    if (end != last || (error != std::errc{} && !out_of_range)) return std::nullopt;
    return magnitude;
}

// The value of a readable real from its magnitude: out of range is either
// too large, which reads as nothing, or too small, a zero of its sign.
std::optional<double> signed_value(std::optional<double> magnitude, bool out_of_range, const RealShape& shape) {
    if (!magnitude) return std::nullopt;
    if (out_of_range) {
        if (shape.too_large_when_out_of_range()) return std::nullopt;
        magnitude = 0.0;
    }
    return shape.negative() ? -*magnitude : *magnitude;
}

std::optional<double> long_real_value(std::string_view number) {
    RealShape shape;
    SignificantDigits digits;
    shape.walk(number.data(), number.data() + number.size(), digits);
    return digits.value(shape);
}

}  // namespace

std::optional<double> real_value(std::string_view number, const RealShape& shape) {
    if (number.size() > longest_direct_number) return long_real_value(number);
    // from_chars takes no '+': the sign is the shape's.
    const std::size_t sign = !number.empty() && (number.front() == '+' || number.front() == '-') ? 1 : 0;
    bool out_of_range = false;
    const auto magnitude = magnitude_of(number.data() + sign, number.data() + number.size(), out_of_range);
    return signed_value(magnitude, out_of_range, shape);
}

void SignificantDigits::operator()(const char* first, const char* last) {
    const std::size_t length = static_cast<std::size_t>(last - first);
    const std::size_t taken = std::min(length, kept_digits - count_);
    std::memcpy(kept_ + count_, first, taken);
    count_ += taken;
    if (!dropped_nonzero_) dropped_nonzero_ = std::find_if(first + taken, last, [](char c) { return c != '0'; }) != last;
}

std::optional<double> SignificantDigits::value(const RealShape& shape) const {
    if (!shape.nonzero()) return shape.negative() ? -0.0 : 0.0;
    // 0.<digits>e<exponent>: at most kept_digits + 1 digits and a short exponent.
    char text[kept_digits + 40];
    char* out = text;
    *out++ = '0';
    *out++ = '.';
    std::memcpy(out, kept_, count_);
    out += count_;
    if (dropped_nonzero_) *out++ = '1';
    *out++ = 'e';
    out = std::to_chars(out, text + sizeof text, shape.significand_exponent()).ptr;
    bool out_of_range = false;
    const auto magnitude = magnitude_of(text, out, out_of_range);
    return signed_value(magnitude, out_of_range, shape);
}

std::optional<std::int32_t> IntegerShape::value() const {
    if (!any_digit_) return std::nullopt;
    const std::int64_t value = negative_ ? -magnitude_ : magnitude_;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::int32_t IntegerShape::held_value() const {
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(negative_ ? std::max(lowest, -magnitude_) : std::min(highest, magnitude_));
}

}  // namespace common

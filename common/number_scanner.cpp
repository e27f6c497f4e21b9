#include "number_scanner.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "number_text.h"

namespace common {
namespace {

// Far beyond the exponent of any double or of any kept digit, and far from
// overflowing a 64-bit sum of two such numbers.
constexpr std::int64_t exponent_cap = std::int64_t{1} << 40;

std::int64_t capped(std::int64_t value) {
    return value > exponent_cap ? exponent_cap : value < -exponent_cap ? -exponent_cap : value;
}

// Hands each decimal digit at the front of `text` to `take`, in order;
// returns how many there were. Every run of digits the scanners read (an
// integer, the digits before and after a point, an exponent) is taken
// whole by this one loop rather than a character at a time.
template <typename Take>
std::size_t take_digit_run(std::string_view text, Take take) {
    std::size_t count = 0;
    for (; count < text.size() && is_decimal_digit(text[count]); ++count) take(text[count]);
    return count;
}

}  // namespace

std::size_t DecimalScanner::take_significand_digits(std::string_view text, bool in_fraction) {
    std::size_t zeros = 0;
    if (kept_count_ == 0) {
        // Leading zeros are no significant digits: after the point each moves
        // the first significant digit one place further right. They have a
        // loop of their own, as a number may hold millions of them.
        while (zeros < text.size() && text[zeros] == '0') ++zeros;
        if (in_fraction) point_shift_ = capped(point_shift_ - static_cast<std::int64_t>(zeros));
    }
    const std::size_t significant = take_digit_run(text.substr(zeros), [this, in_fraction](char digit) {
        if (!in_fraction) point_shift_ = capped(point_shift_ + 1);
        if (kept_count_ < kept_digits) {
            kept_[kept_count_++] = digit;
        } else if (digit != '0') {
            dropped_nonzero_ = true;
        }
    });
    any_digit_ = true;
    return zeros + significant;
}

std::size_t DecimalScanner::take(std::string_view piece) {
    std::size_t i = 0;
    while (i < piece.size()) {
        const char c = piece[i];
        switch (state_) {
        case State::start:
            if (c == '+' || c == '-') {
                negative_ = c == '-';
                state_ = State::sign;
                ++i;
                continue;
            }
            [[fallthrough]];
        case State::sign:
            if (c == '.') {
                state_ = State::point;
                ++i;
                continue;
            }
            [[fallthrough]];
        case State::integer:
            if (is_decimal_digit(c)) {
                i += take_significand_digits(piece.substr(i), false);
                state_ = State::integer;
                continue;
            }
            if (state_ == State::integer && c == '.') {
                state_ = State::fraction;
                ++i;
                continue;
            }
            if (state_ == State::integer && (c == 'e' || c == 'E')) {
                state_ = State::exponent_mark;
                ++i;
                continue;
            }
            return i;
        case State::point:
        case State::fraction:
            if (is_decimal_digit(c)) {
                i += take_significand_digits(piece.substr(i), true);
                state_ = State::fraction;
                continue;
            }
            // A point with no digit on either side ends the number here: "."
            // alone is no number.
            if (state_ == State::fraction && any_digit_ && (c == 'e' || c == 'E')) {
                state_ = State::exponent_mark;
                ++i;
                continue;
            }
            return i;
        case State::exponent_mark:
            if (c == '+' || c == '-') {
                exponent_negative_ = c == '-';
                state_ = State::exponent_sign;
                ++i;
                continue;
            }
            [[fallthrough]];
        case State::exponent_sign:
        case State::exponent:
            if (is_decimal_digit(c)) {
                i += take_digit_run(piece.substr(i),
                                    [this](char digit) { exponent_ = capped(exponent_ * 10 + (digit - '0')); });
                state_ = State::exponent;
                continue;
            }
            return i;
        }
    }
    return i;
}

std::optional<double> DecimalScanner::value() const {
    const bool complete = (state_ == State::integer || state_ == State::fraction || state_ == State::exponent) &&
                          any_digit_;
    if (!complete) return std::nullopt;
    const double zero = negative_ ? -0.0 : 0.0;
    if (kept_count_ == 0) return zero;

    // 0.<digits>e<shift>: at most kept_digits + 1 digits and a short exponent.
    const std::int64_t decimal_exponent =
        capped(point_shift_ + (exponent_negative_ ? -exponent_ : exponent_));
    char text[kept_digits + 40];
    char* out = text;
    *out++ = '0';
    *out++ = '.';
    for (std::size_t k = 0; k < kept_count_; ++k) *out++ = kept_[k];
    if (dropped_nonzero_) *out++ = '1';
    *out++ = 'e';
    out = std::to_chars(out, text + sizeof text, decimal_exponent).ptr;

    double magnitude = 0.0;
    const auto [end, ec] = std::from_chars(text, out, magnitude, std::chars_format::general);
    if (end != out) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Only the extremes land here: a first significant digit at or above
        // the units place means the value overflowed; below, it underflowed.
        if (decimal_exponent > 0) return std::nullopt;
        return zero;
    }
    if (ec != std::errc{}) return std::nullopt;
    return negative_ ? -magnitude : magnitude;
}


std::size_t IntegerScanner::take(std::string_view piece) {
    // One past the largest magnitude a 32-bit integer holds (its minimum).
    static constexpr std::int64_t beyond = (std::int64_t{1} << 31) + 1;
    std::size_t i = 0;
    if (state_ == State::start && i < piece.size() && (piece[i] == '+' || piece[i] == '-')) {
        negative_ = piece[i] == '-';
        state_ = State::sign;
        ++i;
    }
    const std::size_t digits = take_digit_run(
        piece.substr(i), [this](char digit) { magnitude_ = std::min(beyond, magnitude_ * 10 + (digit - '0')); });
    if (digits > 0) state_ = State::digits;
    return i + digits;
}

std::optional<std::int32_t> IntegerScanner::value() const {
    if (state_ != State::digits) return std::nullopt;
    const std::int64_t value = negative_ ? -magnitude_ : magnitude_;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace common

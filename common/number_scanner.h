// Numbers read from a stream of characters, piece by piece, the way the
// scan formats read them. Both libraries use these where a number may be
// longer than any buffer or may run on into the text that follows it.
//
// DecimalScanner reads a decimal real as "%lf" reads one:
// an optional sign, digits with an optional point and fraction (at least one
// digit), an optional exponent. The scan stops at the first character that
// cannot continue the number, which may lie in a later piece of the input
// than the one the number started in.
//
// Memory stays bounded whatever the length of the number: only the first
// `kept_digits` significant digits are kept, and a dropped nonzero digit is
// remembered as one more nonzero digit behind them. Halfway points between
// doubles have at most 767 significant digits, so that stand-in rounds to the
// same double as the whole number does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace common {

class DecimalScanner {
public:
    // Takes characters from the front of `piece` while they continue the
    // number; returns how many it took. Fewer than `piece.size()` means the
    // number has ended: the character at that position belongs to whatever
    // is read next.
    std::size_t take(std::string_view piece);

    // True while no character has been taken.
    bool untouched() const { return state_ == State::start; }

    // The number read so far as a finite double, correctly rounded; a value
    // too small for a double becomes a zero of the number's sign. Nothing
    // when what was taken is no complete number (no digit, or an exponent
    // mark without digits) or its value is too large for a double.
    std::optional<double> value() const;

    static constexpr std::size_t kept_digits = 800;

private:
    enum class State { start, sign, integer, point, fraction, exponent_mark, exponent_sign, exponent };

    // Takes the run of digits at the front of `text` (at least one) as
    // digits of the integer part or of the fraction; returns its length.
    std::size_t take_significand_digits(std::string_view text, bool in_fraction);

    State state_ = State::start;
    bool negative_ = false;
    bool any_digit_ = false;         // a digit before or after the point
    std::size_t kept_count_ = 0;     // significant digits kept in `kept_`
    bool dropped_nonzero_ = false;   // a nonzero significant digit beyond `kept_`
    // Position of the decimal point relative to the first significant digit:
    // the value is 0.<significant digits> x 10^(point_shift_ + exponent).
    std::int64_t point_shift_ = 0;
    bool exponent_negative_ = false;
    std::int64_t exponent_ = 0;      // saturates far beyond any double
    char kept_[kept_digits];
};


// Reading a decimal integer from a stream of characters, as "%ld" reads one
// into 32 bits: an optional sign and decimal digits. Like `DecimalScanner`,
// it stops at the first character that cannot continue the number.
class IntegerScanner {
public:
    // Takes characters from the front of `piece` while they continue the
    // number; returns how many it took (see `DecimalScanner::take`).
    std::size_t take(std::string_view piece);

    bool untouched() const { return state_ == State::start; }

    // The integer read; nothing when no digit was taken or the value lies
    // outside the 32-bit range.
    std::optional<std::int32_t> value() const;

private:
    enum class State { start, sign, digits };

    State state_ = State::start;
    bool negative_ = false;
    std::int64_t magnitude_ = 0;  // saturates just beyond the 32-bit range
};

}  // namespace common

// The grammar of the numbers both libraries read, walked once: a real as
// the scan format "%lf" reads one and an integer as "%ld" reads one. A walk
// takes characters while they continue the number and records what the
// conversion needs to know about it (its shape); it stops at the first
// character that cannot continue the number, or at the end of the text it
// was given, and a later walk over the text that follows goes on with the
// same number. So one walk serves a whole token, a number inside a read
// buffer and a number that runs on past the buffer's end. The values come
// from std::from_chars.
//
// A real: an optional sign, decimal digits with an optional point and
// fraction (at least one digit before or after the point), then an optional
// exponent: 'e' or 'E', an optional sign, digits. An exponent mark continues
// the number only after a digit. "inf", "nan" and the like start no number.
// A lone zero, signed or not, followed by 'x' or 'X' is the hexadecimal
// form, which is refused.
//
// An integer: an optional sign and decimal digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "number_text.h"

namespace common {

// What comes after a number whose text has ended with nothing behind it.
inline constexpr int end_of_text = -1;

// The mark of the hexadecimal form after a lone zero ("0x1p3").
constexpr bool is_hexadecimal_mark(int c) { return c == 'x' || c == 'X'; }

// Receives the runs of digits before and after the point during a walk: a
// reader whose text lies in memory needs none of them. The numbers that
// need their digits kept are the long ones, whose runs are walked eight
// characters at a time (`long_runs`).
struct NoDigits {
    static constexpr bool long_runs = false;
    void operator()(const char*, const char*, bool) const {}
};

class RealShape {
public:
    // Takes the characters of [p, end) that continue the number; returns
    // where it stopped. `end` means the text ran out first: the number may
    // go on in the text that follows, which a further walk takes. `keep`
    // receives every run of digits before the exponent, in order, and
    // whether it lies after the point: keep(first, last, in_fraction).
    template <typename KeepDigits>
    const char* walk(const char* p, const char* end, KeepDigits& keep);
    const char* walk(const char* p, const char* end) {
        NoDigits none;
        return walk(p, end, none);
    }

    // What was taken is a number: a digit before or after the point, and
    // digits after an exponent mark if there is one ("", "-", ".", "1e",
    // "1e+" are none).
    bool complete() const { return mantissa_digits_ > 0 && part_ <= Part::exponent; }

    // What was taken is a lone digit, signed or not: when a zero, and the
    // walk stopped at 'x' or 'X', the hexadecimal form. Only the reader
    // still holds the digit.
    bool lone_digit() const { return mantissa_digits_ == 1 && part_ == Part::integer; }

    bool negative() const { return negative_; }

    // The exponent after the mark, 0 without one; held far beyond any
    // double's.
    std::int64_t exponent() const { return exponent_; }

    // The magnitude may reach beyond the largest double. When false it is
    // below 10^(integer digits + exponent) <= 10^308, leading zeros and all,
    // and reading it can never overflow.
    bool may_overflow() const { return integer_digits_ + exponent() > 308; }

private:
    // Where the walk stands: before the sign, in the digits before the
    // point, after the point, in the exponent's digits, after the exponent
    // mark, after its sign. A number can end in the first four.
    enum class Part : std::uint8_t { start, integer, fraction, exponent, exponent_mark, exponent_sign };

    // Counts and exponents are held here once beyond it: far past any
    // double, and far from overflowing any sum of them.
    static constexpr std::int64_t count_cap = std::int64_t{1} << 40;

    // The walk ran out of text: the counts stay within bounds, however many
    // pieces a number spans.
    const char* ran_out(const char* end) {
        if (integer_digits_ > count_cap) integer_digits_ = count_cap;
        if (mantissa_digits_ > 2) mantissa_digits_ = 2;
        return end;
    }

    Part part_ = Part::start;
    bool negative_ = false;
    bool exponent_negative_ = false;
    std::int64_t integer_digits_ = 0;   // digits before the point
    std::int64_t mantissa_digits_ = 0;  // digits before and after the point (held at 2)
    std::int64_t exponent_ = 0;         // signed, held at about count_cap either way
};

// The eight characters at `p` as one word, whatever its alignment.
inline std::uint64_t eight_characters(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Whether eight characters are all decimal digits, tested at once: every
// byte is 0x30 to 0x3F, and stays below 0x40 when 6 is added to it.
inline bool eight_decimal_digits(std::uint64_t word) {
    constexpr std::uint64_t high_nibbles = 0xF0F0F0F0F0F0F0F0;
    return ((word & high_nibbles) | (((word + 0x0606060606060606) & high_nibbles) >> 4)) == 0x3333333333333333;
}

// The end of the run of decimal digits that starts at `p`: one character at
// a time, or for a run that may be long eight at a time first.
template <bool long_run>
[[gnu::always_inline]] inline const char* decimal_digits_end(const char* p, const char* end) {
    if constexpr (long_run) {
        while (end - p >= 8 && eight_decimal_digits(eight_characters(p))) p += 8;
    }
    while (p < end && is_decimal_digit(*p)) ++p;
    return p;
}

// Inline: it runs once for every real of every record.
template <typename KeepDigits>
[[gnu::always_inline]] inline const char* RealShape::walk(const char* p, const char* end, KeepDigits& keep) {
    // Each part falls through to the next: a walk that starts afresh takes
    // the whole grammar in one straight run, and one that goes on with a
    // number enters where the last walk ran out.
    switch (part_) {
    case Part::start:
        if (p == end) return p;
        if (*p == '+' || *p == '-') negative_ = *p++ == '-';
        part_ = Part::integer;
        [[fallthrough]];
    case Part::integer: {
        const char* const first = p;
        p = decimal_digits_end<KeepDigits::long_runs>(p, end);
        if (p > first) keep(first, p, false);
        integer_digits_ += p - first;
        mantissa_digits_ += p - first;
        if (p == end) return ran_out(end);
        if (*p == '.') {
            ++p;
            part_ = Part::fraction;
        }
    }
        // Without a point the character ahead is no digit, so the fraction
        // takes nothing and the walk goes on to the exponent.
        [[fallthrough]];
    case Part::fraction: {
        const char* const first = p;
        p = decimal_digits_end<KeepDigits::long_runs>(p, end);
        if (p > first) keep(first, p, true);
        mantissa_digits_ += p - first;
        if (p == end) return ran_out(end);
        // A point with no digit on either side ends the number: "." alone
        // is no number, and neither is ".e5".
        if ((*p != 'e' && *p != 'E') || mantissa_digits_ == 0) return p;
        ++p;
        part_ = Part::exponent_mark;
    }
        [[fallthrough]];
    case Part::exponent_mark:
        if (p == end) return p;
        if (*p == '+' || *p == '-') {
            exponent_negative_ = *p++ == '-';
            part_ = Part::exponent_sign;
        }
        [[fallthrough]];
    case Part::exponent_sign:
    case Part::exponent: {
        const char* const first = p;
        std::int64_t magnitude = exponent_negative_ ? -exponent_ : exponent_;
        for (; p < end && is_decimal_digit(*p); ++p) {
            if (magnitude < count_cap) magnitude = magnitude * 10 + (*p - '0');
        }
        exponent_ = exponent_negative_ ? -magnitude : magnitude;
        if (p > first) part_ = Part::exponent;
        return p;
    }
    }
    return p;
}

// A real at the front of a text in memory, walked once.
struct RealInText {
    std::size_t length = 0;     // the characters that belong to the number
    bool reaches_end = false;   // it runs on to the end of the text, where more text could continue it
    bool readable = false;      // complete and not hexadecimal, were the text to end where it stops
    bool may_overflow = false;  // see RealShape::may_overflow
};

// Inline: it runs once for every real of every record. The shape stays
// here, so that its fields live in registers.
[[gnu::always_inline]] inline RealInText real_in_text(std::string_view text) {
    RealShape shape;
    const char* const end = text.data() + text.size();
    const char* const stop = shape.walk(text.data(), end);
    const bool hexadecimal = shape.lone_digit() && stop < end && is_hexadecimal_mark(*stop) && stop[-1] == '0';
    return {static_cast<std::size_t>(stop - text.data()), stop == end, shape.complete() && !hexadecimal,
            shape.may_overflow()};
}

// The value of a readable real whose whole text is `number`: correctly
// rounded, a zero of its sign when too small for a double, nothing when
// too large. A text longer than `longest_direct_number` is converted
// through its leading significant digits (`SignificantDigits`), so that a
// number of any length takes bounded memory; so is a value out of the
// range of a double, whose leading digits tell whether it was too large or
// too small.
inline constexpr std::size_t longest_direct_number = 4096;
std::optional<double> real_value(std::string_view number);

// The significant digits of a real of any length, in bounded memory, as a
// walk hands on its digits: the first `kept_digits` of them from the first
// nonzero one, and whether a nonzero digit was dropped behind them, which
// stands as one more nonzero digit. Halfway points between doubles have at
// most 767 significant digits, so that stand-in rounds to the same double
// as the whole number does.
class SignificantDigits {
public:
    static constexpr std::size_t kept_digits = 800;
    static constexpr bool long_runs = true;

    // A run of digits before or after the point, as a walk hands them on.
    void operator()(const char* first, const char* last, bool in_fraction);

    // A nonzero digit has come.
    bool nonzero() const { return nonzero_; }

    // The value of the readable real whose walk handed on these digits.
    std::optional<double> value(const RealShape& shape) const;

private:
    // Far beyond the exponent of any double, and far from overflowing a sum
    // with an exponent.
    static constexpr std::int64_t shift_cap = std::int64_t{1} << 40;

    std::size_t count_ = 0;
    bool dropped_nonzero_ = false;
    bool nonzero_ = false;
    // Where the point stands from the first nonzero digit: the digits of
    // the integer part from it on, less the zeros that open the fraction.
    // The value is 0.<kept digits> x 10^(point_shift_ + exponent).
    std::int64_t point_shift_ = 0;
    char kept_[kept_digits];
};

// A real given piece by piece, as a reader meets it across the ends of its
// buffer, read in bounded memory whatever its length.
class RealPieces {
public:
    // Takes the characters at the front of `piece` that continue the
    // number; returns how many. Fewer than `piece.size()` means the number
    // has ended: the character there belongs to whatever is read next.
    std::size_t take(std::string_view piece) {
        return static_cast<std::size_t>(shape_.walk(piece.data(), piece.data() + piece.size(), digits_) - piece.data());
    }

    // The number taken, `next` being the character it ended at (or
    // `end_of_text`): nothing when it is no readable number or too large.
    std::optional<double> value_before(int next) const {
        const bool hexadecimal = shape_.lone_digit() && is_hexadecimal_mark(next) && !digits_.nonzero();
        if (!shape_.complete() || hexadecimal) return std::nullopt;
        return digits_.value(shape_);
    }

private:
    RealShape shape_;
    SignificantDigits digits_;
};

class IntegerShape {
public:
    // Takes the characters of [p, end) that continue the integer; returns
    // where it stopped, `end` when the text ran out first (see
    // `RealShape::walk`).
    [[gnu::always_inline]] const char* walk(const char* p, const char* end) {
        if (!past_sign_) {
            if (p == end) return p;
            if (*p == '+' || *p == '-') negative_ = *p++ == '-';
            past_sign_ = true;
        }
        const char* const first = p;
        for (; p < end && is_decimal_digit(*p); ++p) {
            // Once beyond the 32-bit range the magnitude stops growing.
            if (magnitude_ <= largest_magnitude) magnitude_ = magnitude_ * 10 + (*p - '0');
        }
        any_digit_ = any_digit_ || p > first;
        return p;
    }

    // "%ld" into 32 bits: nothing without a digit or outside the range.
    std::optional<std::int32_t> value() const {
        if (!any_digit_ || magnitude_ > largest_magnitude - (negative_ ? 0 : 1)) return std::nullopt;
        return static_cast<std::int32_t>(negative_ ? -magnitude_ : magnitude_);
    }

    // atoi: 0 without a digit, and held at the 32-bit range's nearest end
    // outside it.
    std::int32_t held_value() const;

private:
    // The magnitude of the 32-bit minimum, the largest in the range.
    static constexpr std::int64_t largest_magnitude = std::int64_t{1} << 31;

    bool past_sign_ = false;  // the place of the sign lies behind the walk
    bool negative_ = false;
    bool any_digit_ = false;
    std::int64_t magnitude_ = 0;  // grows no further once beyond largest_magnitude
};

}  // namespace common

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
#include <optional>
#include <string_view>

#include "number_text.h"

namespace common {

// What comes after a number whose text has ended with nothing behind it.
inline constexpr int end_of_text = -1;

// Receives the runs of significant digits of a real during a walk: a reader
// that needs no digits of its own (the text lies in memory) takes none.
struct NoDigits {
    void operator()(const char*, const char*) const {}
};

class RealShape {
public:
    // Takes the characters of [p, end) that continue the number; returns
    // where it stopped. `end` means the text ran out first: the number may
    // go on in the text that follows, which a further walk takes. `keep`
    // receives every run of significant digits (from the first nonzero digit
    // on, before and after the point), in order.
    template <typename KeepDigits>
    const char* walk(const char* p, const char* end, KeepDigits& keep);
    const char* walk(const char* p, const char* end) {
        NoDigits none;
        return walk(p, end, none);
    }

    // What was taken is a number: a digit before or after the point, and
    // digits after an exponent mark if there is one ("", "-", ".", "1e",
    // "1e+" are none).
    bool complete() const {
        return mantissa_digits_ > 0 && part_ != Part::exponent_mark && part_ != Part::exponent_sign;
    }

    // A complete number that is not hexadecimal, `next` being the character
    // the walk stopped at (or `end_of_text`).
    bool readable_before(int next) const {
        const bool lone_zero = part_ == Part::integer && mantissa_digits_ == 1 && !significant_;
        return complete() && !(lone_zero && (next == 'x' || next == 'X'));
    }

    bool negative() const { return negative_; }

    // The value is 0.<significant digits> x 10^significand_exponent().
    // Meaningful only when the number has a nonzero digit.
    bool nonzero() const { return significant_; }
    std::int64_t significand_exponent() const { return point_shift_ + (exponent_negative_ ? -exponent_ : exponent_); }

    // The magnitude may reach beyond the largest double: its first nonzero
    // digit stands for 10^308 or more. When false it is below 10^308, and
    // reading it can never overflow.
    bool may_overflow() const { return significant_ && significand_exponent() > 308; }

    // A value out of the range of a double is too large rather than too
    // small: its first nonzero digit stands for 1 or more.
    bool too_large_when_out_of_range() const { return significant_ && significand_exponent() > 0; }

private:
    // Where the walk stands: before the sign, in the digits before the
    // point, after the point, after the exponent mark, after its sign, in
    // its digits.
    enum class Part : std::uint8_t { start, integer, fraction, exponent_mark, exponent_sign, exponent };

    // Exponents are held here once beyond it: far past any double, and far
    // from overflowing any sum of them.
    static constexpr std::int64_t exponent_cap = std::int64_t{1} << 40;

    template <typename KeepDigits>
    const char* take_mantissa_digits(const char* p, const char* end, bool in_fraction, KeepDigits& keep);

    // The walk ran out of text: the counts are held within bounds, however
    // many pieces a number spans.
    const char* ran_out(const char* end) {
        if (point_shift_ > exponent_cap) point_shift_ = exponent_cap;
        if (point_shift_ < -exponent_cap) point_shift_ = -exponent_cap;
        if (mantissa_digits_ > 2) mantissa_digits_ = 2;
        return end;
    }

    Part part_ = Part::start;
    bool negative_ = false;
    bool significant_ = false;        // a nonzero digit has been taken
    bool exponent_negative_ = false;
    std::int64_t mantissa_digits_ = 0;  // digits before and after the point (held at 2)
    // Where the point stands from the first significant digit: the digits
    // of the integer part from it on, less the zeros that open the fraction.
    std::int64_t point_shift_ = 0;
    std::int64_t exponent_ = 0;       // held at about exponent_cap
};

// The end of the run of decimal digits that starts at `p`.
[[gnu::always_inline]] inline const char* decimal_digits_end(const char* p, const char* end) {
    while (p < end && is_decimal_digit(*p)) ++p;
    return p;
}

template <typename KeepDigits>
[[gnu::always_inline]] inline const char* RealShape::take_mantissa_digits(const char* p, const char* end,
                                                                          bool in_fraction, KeepDigits& keep) {
    const char* const first = p;
    if (!significant_) {
        // Zeros ahead of the first nonzero digit are no significant digits:
        // after the point each moves that digit one place further right.
        while (p < end && *p == '0') ++p;
        if (in_fraction) point_shift_ -= p - first;
    }
    const char* const run = p;
    p = decimal_digits_end(p, end);
    if (p > run) {
        significant_ = true;
        if (!in_fraction) point_shift_ += p - run;
        keep(run, p);
    }
    mantissa_digits_ += p - first;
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
    case Part::integer:
        p = take_mantissa_digits(p, end, false, keep);
        if (p == end) return ran_out(end);
        if (*p == '.') {
            ++p;
            part_ = Part::fraction;
        }
        // Without a point the character ahead is no digit, so the fraction
        // takes nothing and the walk goes on to the exponent.
        [[fallthrough]];
    case Part::fraction:
        p = take_mantissa_digits(p, end, true, keep);
        if (p == end) return ran_out(end);
        // A point with no digit on either side ends the number: "." alone
        // is no number, and neither is ".e5".
        if (mantissa_digits_ == 0 || (*p != 'e' && *p != 'E')) return p;
        ++p;
        part_ = Part::exponent_mark;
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
        for (; p < end && is_decimal_digit(*p); ++p) {
            if (exponent_ < exponent_cap) exponent_ = exponent_ * 10 + (*p - '0');
        }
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
    RealShape shape;
};

// Inline: it runs once for every real of every record.
[[gnu::always_inline]] inline RealInText real_in_text(std::string_view text) {
    RealInText real;
    const char* const end = text.data() + text.size();
    const char* const stop = real.shape.walk(text.data(), end);
    real.length = static_cast<std::size_t>(stop - text.data());
    real.reaches_end = stop == end;
    real.readable = real.shape.readable_before(stop == end ? end_of_text : static_cast<unsigned char>(*stop));
    return real;
}

// The value of a readable real, `number` being the whole of its text and
// `shape` its walk: correctly rounded, a zero of its sign when too small for
// a double, nothing when too large. A text longer than
// `longest_direct_number` is converted through its leading significant
// digits (`SignificantDigits`), so that a number of any length takes bounded
// memory.
inline constexpr std::size_t longest_direct_number = 4096;
std::optional<double> real_value(std::string_view number, const RealShape& shape);

// The significant digits of a real of any length, in bounded memory: the
// first `kept_digits` of them, and whether a nonzero digit was dropped
// behind them, which stands as one more nonzero digit. Halfway points
// between doubles have at most 767 significant digits, so that stand-in
// rounds to the same double as the whole number does.
class SignificantDigits {
public:
    static constexpr std::size_t kept_digits = 800;

    // A run of significant digits, as a walk hands them on.
    void operator()(const char* first, const char* last);

    // The value of the readable real whose walk handed on these digits.
    std::optional<double> value(const RealShape& shape) const;

private:
    std::size_t count_ = 0;
    bool dropped_nonzero_ = false;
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
        if (!shape_.readable_before(next)) return std::nullopt;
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
        if (!signed_or_started_) {
            if (p == end) return p;
            if (*p == '+' || *p == '-') negative_ = *p++ == '-';
            signed_or_started_ = true;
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
    std::optional<std::int32_t> value() const;

    // atoi: 0 without a digit, and held at the 32-bit range's nearest end
    // outside it.
    std::int32_t held_value() const;

private:
    // The magnitude of the 32-bit minimum, the largest in the range.
    static constexpr std::int64_t largest_magnitude = std::int64_t{1} << 31;

    bool signed_or_started_ = false;
    bool negative_ = false;
    bool any_digit_ = false;
    std::int64_t magnitude_ = 0;  // grows no further once beyond largest_magnitude
};

}  // namespace common

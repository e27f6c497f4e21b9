// The numbers of a data file: white-space separated tokens, each of which
// must be a whole decimal number, read through the buffer of
// common::InputFile.
//
// A token that lies inside the buffer and is of ordinary length is read at
// once by common::parse_decimal. A token that runs on past the end of the
// buffer, or is longer than `fast_token_length`, is fed piece by piece to
// common::DecimalScanner, so that a number of any length (thousands of
// leading zeros, say) is read correctly rounded in bounded memory. Either
// way the whole token must be the number: a token in which the number stops
// before the token does is refused, whatever its length, and it is refused
// as soon as that is seen, without reading the rest of it.
//
// A byte 0x1A (Ctrl-Z) ends the file, as a text-mode stream on Windows
// reads it: nothing from that byte on is read, on every platform.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>

#include "input_file.h"

namespace grovelink {

class DataTokens {
public:
    // Reads the stream from where it stands; the stream stays the caller's
    // and must outlive the reads.
    explicit DataTokens(std::FILE* stream);

    // The next token as a finite double. Nothing at the end of the file, or
    // when the token is not a whole decimal number or its value is too large
    // for a double.
    std::optional<double> next_number();

    // True once a read of the stream has failed: what was read up to the
    // failure may be cut short, so none of it counts.
    bool read_failed() const { return input_.read_failed(); }

    // Tokens up to this length, when wholly inside the buffer, take the
    // whole-token reader; longer ones the scanner.
    static constexpr std::size_t fast_token_length = 4096;

private:
    std::optional<double> scan_token();

    common::InputFile input_;
};

}  // namespace grovelink

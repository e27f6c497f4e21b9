// The numbers of a data file, read one after another from the stream as
// "%lf" reads them (common/real_reads.h), through the buffer of
// common::InputFile.
//
// White space of any kind separates numbers, but nothing else has to: a
// number ends at the first character that cannot continue it, and the next
// read starts there. Numbers in fixed-width columns that touch are read
// apart ("0.4100-0.4500" is 0.41, then -0.45), and characters that no number
// can start ("1.5abc": 1.5, then "abc") fail only the read that needs a
// number there. A number of any length is read correctly rounded in bounded
// memory.
//
// A byte 0x1A (Ctrl-Z) ends the file, as a text-mode stream on Windows
// reads it: nothing from that byte on is read, on every platform.
#pragma once

#include <cstdio>
#include <optional>

#include "input_file.h"

namespace grovelink {

class DataTokens {
public:
    // Reads the stream from where it stands; the stream stays the caller's
    // and must outlive the reads.
    explicit DataTokens(std::FILE* stream);

    // The next number as a finite double. Nothing at the end of the file,
    // when the characters there start no number (or a hexadecimal one, or
    // one with an exponent mark but no exponent digits), when its value is
    // too large for a double, or once a read of the file has failed.
    std::optional<double> next_number();

    // True once a read of the stream has failed: what was read up to the
    // failure may be cut short, so none of it counts.
    bool read_failed() const { return input_.read_failed(); }

private:
    common::InputFile input_;
};

}  // namespace grovelink

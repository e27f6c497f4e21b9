// Reals read from a text file the way the scan format "%lf" reads them from
// a stream: each read skips white space and starts exactly where the
// previous read stopped, and a number ends at the first character that
// cannot continue it, so numbers may touch ("2-7" is 2, then -7). grovelink
// reads its data numbers, netharvest the reals of the training program's
// files, through this one read.
#pragma once

#include <optional>

#include "input_file.h"

namespace common {

// "%lf": skips white space, then reads a real of the grammar of "%lf"
// (number_grammar.h) up to the first character that cannot continue it,
// where the next read starts. The value is correctly rounded whatever the
// number's length, in bounded memory; one too small for a double is a zero
// of its sign. Nothing when what stands there is no complete number or is
// hexadecimal, the value is too large for a double, the text has ended, or
// a read of the file has failed (now or before).
//
// A number that lies in the read buffer together with the character that
// ends it is walked and converted there; one that runs on to the end of the
// buffer is walked again piece by piece (`RealPieces`), by the same grammar.
std::optional<double> read_real(InputFile& input);

}  // namespace common

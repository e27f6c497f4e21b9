#include "real_reads.h"

#include <string_view>

#include "number_grammar.h"

namespace common {
namespace {

static_assert(InputFile::end_of_input == end_of_text);

// A real that runs on to the end of the read buffer, read piece by piece in
// bounded memory.
std::optional<double> read_real_across_buffers(InputFile& input) {
    RealPieces real;
    for (std::string_view ahead = input.ahead(); !ahead.empty(); ahead = input.ahead()) {
        const std::size_t taken = real.take(ahead);
        input.advance(taken);
        if (taken < ahead.size()) break;
    }
    return real.value_before(input.peek());
}

// "%lf" on the text as the stream has given it so far.
std::optional<double> read_real_from_stream(InputFile& input) {
    if (!input.skip_white_space()) return std::nullopt;
    const std::string_view ahead = input.ahead();
    const RealInText real = real_in_text(ahead);
    if (real.reaches_end) return read_real_across_buffers(input);
    input.advance(real.length);
    if (!real.readable) return std::nullopt;
    return real_value(ahead.substr(0, real.length));
}

}  // namespace
std::optional<double> read_real(InputFile& input) {
    const std::optional<double> number = read_real_from_stream(input);
    // A failed read may have cut the number short, or hidden the rest of
    // the file: nothing read after it counts.
    if (input.read_failed()) return std::nullopt;
    return number;
}

}  // namespace common

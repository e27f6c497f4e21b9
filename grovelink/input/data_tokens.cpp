#include "input/data_tokens.h"

#include "real_reads.h"

namespace grovelink {

DataTokens::DataTokens(std::FILE* stream) { input_.read_from(stream); }

std::optional<double> DataTokens::next_number() {
    const std::optional<double> number = common::read_real(input_);
    // A failed read may have cut the number short, or hidden the rest of
    // the file: nothing read after it counts.
    if (input_.read_failed()) return std::nullopt;
    return number;
}

}  // namespace grovelink

/*
 * The stream feeds an InputFile buffer, and each number comes from common::read_real.
 */
#include "input/data_tokens.h"

#include "real_reads.h"

namespace grovelink {

DataTokens::DataTokens(std::FILE* stream) { input_.read_from(stream); }

std::optional<double> DataTokens::next_number() {
    return common::read_real(input_);
}

}  // namespace grovelink

#include "data_tokens.h"

#include <string_view>

#include "number_scanner.h"
#include "number_text.h"

namespace grovelink {

DataTokens::DataTokens(std::FILE* stream) { input_.read_from(stream); }

std::optional<double> DataTokens::next_number() {
    if (!input_.skip_white_space()) return std::nullopt;
    const std::string_view ahead = input_.ahead();
    const std::size_t length = common::token_length(ahead);
    const bool whole_in_buffer = length < ahead.size() || input_.ahead_ends_text();
    if (whole_in_buffer && length <= fast_token_length) {
        input_.advance(length);
        return common::parse_decimal(ahead.substr(0, length));
    }
    return scan_token();
}

// Reads the token ahead through the scanner, buffer by buffer for as long as
// the number goes on.
std::optional<double> DataTokens::scan_token() {
    common::DecimalScanner scanner;
    for (std::string_view ahead = input_.ahead(); !ahead.empty(); ahead = input_.ahead()) {
        const std::size_t taken = scanner.take(ahead);
        input_.advance(taken);
        if (taken < ahead.size()) {
            // The number has ended inside the buffer; so must the token, or
            // it is no number.
            if (!common::is_c_space(ahead[taken])) return std::nullopt;
            break;
        }
    }
    return scanner.value();
}

}  // namespace grovelink

#include "data_tokens.h"

#include <string_view>

#include "number_scanner.h"
#include "number_text.h"

namespace grovelink {
namespace {

using common::is_c_space;

// How many characters at the front of `text` are white space.
std::size_t white_space_length(std::string_view text) {
    std::size_t length = 0;
    while (length < text.size() && is_c_space(text[length])) ++length;
    return length;
}

// How many characters at the front of `text` are not: the token there.
std::size_t token_length(std::string_view text) {
    std::size_t length = 0;
    while (length < text.size() && !is_c_space(text[length])) ++length;
    return length;
}

}  // namespace

DataTokens::DataTokens(std::FILE* stream) { input_.read_from(stream); }

// Takes the white space in front of the next token; false when the file
// ends first.
bool DataTokens::skip_white_space() {
    for (std::string_view ahead = input_.ahead(); !ahead.empty(); ahead = input_.ahead()) {
        const std::size_t space = white_space_length(ahead);
        input_.advance(space);
        if (space < ahead.size()) return true;
    }
    return false;
}

std::optional<double> DataTokens::next_number() {
    if (!skip_white_space()) return std::nullopt;
    const std::string_view ahead = input_.ahead();
    const std::size_t length = token_length(ahead);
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
            if (!is_c_space(ahead[taken])) return std::nullopt;
            break;
        }
    }
    return scanner.value();
}

}  // namespace grovelink

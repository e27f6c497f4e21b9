#include "reading.h"

#include <algorithm>

#include "number_scanner.h"
#include "number_text.h"

namespace netharvest {
namespace {

using common::InputFile;

// Feeds the scanner the text ahead, buffer by buffer, until it stops taking
// characters or the file ends.
template <typename Scanner>
void scan_from(InputFile& input, Scanner& scanner) {
    for (std::string_view ahead = input.ahead(); !ahead.empty(); ahead = input.ahead()) {
        const std::size_t taken = scanner.take(ahead);
        input.advance(taken);
        if (taken < ahead.size()) return;
    }
}

// A real that runs on to the end of the read buffer, read piece by piece in
// bounded memory. Its first characters are kept to tell a hexadecimal
// number: a lone zero, signed or not, followed by 'x' or 'X'.
std::optional<double> read_real_across_buffers(InputFile& input) {
    common::DecimalScanner scanner;
    char head[3] = {};
    std::size_t length = 0;
    for (std::string_view ahead = input.ahead(); !ahead.empty(); ahead = input.ahead()) {
        const std::size_t taken = scanner.take(ahead);
        for (std::size_t i = 0; i < taken && length + i < sizeof head; ++i) head[length + i] = ahead[i];
        length += taken;
        input.advance(taken);
        if (taken < ahead.size()) break;
    }
    const std::string_view number(head, std::min(length, sizeof head));
    const std::string_view digits = number.substr(number.size() > 0 && (head[0] == '+' || head[0] == '-') ? 1 : 0);
    const int next = input.peek();
    if (length <= 2 && digits == "0" && (next == 'x' || next == 'X')) return std::nullopt;
    return scanner.value();
}

}  // namespace

std::optional<Token> next_token(TokenFile& file) {
    InputFile& input = file.input();
    if (!input.skip_white_space()) return std::nullopt;

    file.text_.clear();
    bool whole = true;
    for (std::string_view ahead = input.ahead(); !ahead.empty(); ahead = input.ahead()) {
        const std::size_t length = common::token_length(ahead);
        const std::size_t room = kept_token_length - file.text_.size();
        if (length > room) whole = false;
        file.text_.append(ahead.data(), std::min(length, room));
        input.advance(length);
        if (length < ahead.size()) break;
    }
    if (input.read_failed()) return std::nullopt;
    return Token{file.text_, whole};
}

bool token_is(const Token& token, std::string_view text) { return token.whole && token.text == text; }

Status skip_to_marker(TokenFile& file, std::string_view marker) {
    for (auto token = next_token(file); token; token = next_token(file)) {
        if (token_is(*token, marker)) return Status::ok;
    }
    return Status::fault;
}

Status pass_over_tokens(TokenFile& file, int count) {
    for (int i = 0; i < count; ++i) {
        if (!next_token(file)) return Status::fault;
    }
    return Status::ok;
}

Status quick_reads::read_integer_across_buffers(TokenFile& file, std::int32_t& value) {
    InputFile& input = file.input();
    if (!input.skip_white_space()) return Status::fault;
    common::IntegerScanner scanner;
    scan_from(input, scanner);
    const auto scanned = scanner.value();
    if (!scanned || input.read_failed()) return Status::fault;
    value = *scanned;
    return Status::ok;
}

Status read_real(TokenFile& file, double& value) {
    InputFile& input = file.input();
    if (!input.skip_white_space()) return Status::fault;
    const std::string_view ahead = input.ahead();
    const RealExtent extent = real_extent(ahead);
    std::optional<double> read;
    if (extent.length == ahead.size()) {
        read = read_real_across_buffers(input);
    } else {
        input.advance(extent.length);
        if (extent.complete && !extent.hexadecimal) read = common::parse_decimal(ahead.substr(0, extent.length));
    }
    if (!read || input.read_failed()) return Status::fault;
    value = *read;
    return Status::ok;
}

std::optional<std::int32_t> integer_of_token(const Token& token) {
    if (!token.whole) return std::nullopt;
    return common::leading_integer(token.text);
}

}  // namespace netharvest

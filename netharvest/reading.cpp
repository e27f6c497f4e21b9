/*
 * Reads tokens and integers across refills of the read buffer. Each read takes what the current
 * buffer holds and advances the input past it. It asks for more only while the token or number
 * runs to the buffer's end. Marker searches and token skips are built on next_token, and the
 * integer read here is the slow path of the inline read_integer.
 */
#include "reading.h"

#include <algorithm>

#include "number_grammar.h"
#include "number_text.h"
#include "real_reads.h"

namespace netharvest {
namespace {

using common::InputFile;

// Walks the integer ahead, buffer by buffer, until it ends or the file does.
void walk_from(InputFile& input, common::IntegerShape& integer) {
    for (std::string_view ahead = input.ahead(); !ahead.empty(); ahead = input.ahead()) {
        const char* const stop = integer.walk(ahead.data(), ahead.data() + ahead.size());
        const std::size_t taken = static_cast<std::size_t>(stop - ahead.data());
        input.advance(taken);
        // The integer ended inside this buffer; otherwise it may go on in the next.
        if (taken < ahead.size()) return;
    }
}

}  // namespace

std::optional<Token> next_token(TokenFile& file) {
    InputFile& input = file.input();
    if (!input.skip_white_space()) return std::nullopt;

    file.text_.clear();
    bool whole = true;
    for (std::string_view ahead = input.ahead(); !ahead.empty(); ahead = input.ahead()) {
        const std::size_t length = common::token_length(ahead);
        // Never negative: at most `room` characters are appended, so the kept text stays within
        // kept_token_length.
        const std::size_t room = kept_token_length - file.text_.size();
        if (length > room) whole = false;
        file.text_.append(ahead.data(), std::min(length, room));
        // The whole length is passed over, so a 5000-character token keeps 4096 characters, is
        // marked not whole, and the next read starts after it.
        input.advance(length);
        if (length < ahead.size()) break;
    }
    // A token cut short by a failed read is not delivered.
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
    common::IntegerShape integer;
    walk_from(input, integer);
    const std::optional<std::int32_t> read = integer.value();
    // A failed read discards even a value that parsed.
    if (!read || input.read_failed()) return Status::fault;
    value = *read;
    return Status::ok;
}

Status read_real(TokenFile& file, double& value) {
    const std::optional<double> read = common::read_real(file.input());
    if (!read) return Status::fault;
    value = *read;
    return Status::ok;
}

std::optional<std::int32_t> integer_of_token(const Token& token) {
    if (!token.whole) return std::nullopt;
    return common::leading_integer(token.text);
}

}  // namespace netharvest

#include "reading.h"

#include "number_text.h"
#include "token_numbers.h"

namespace netharvest {
namespace {

using common::InputFile;
using common::is_c_space;

}  // namespace

std::optional<Token> next_token(TokenFile& file) {
    InputFile& input = file.input_;
    int c = input.get();
    while (is_c_space(c)) c = input.get();
    if (c == InputFile::end_of_input) return std::nullopt;

    file.text_.clear();
    bool whole = true;
    for (; c != InputFile::end_of_input && !is_c_space(c); c = input.get()) {
        if (file.text_.size() < kept_token_length) {
            file.text_.push_back(static_cast<char>(c));
        } else {
            whole = false;
        }
    }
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

std::optional<std::int32_t> read_integer(TokenFile& file) {
    const auto token = next_token(file);
    if (!token || !token->whole) return std::nullopt;
    return parse_whole_integer(token->text);
}

std::optional<double> read_real(TokenFile& file) {
    const auto token = next_token(file);
    if (!token || !token->whole) return std::nullopt;
    return common::parse_decimal(token->text);
}

std::optional<std::int32_t> integer_of_token(const Token& token) {
    if (!token.whole) return std::nullopt;
    return common::leading_integer(token.text);
}

}  // namespace netharvest

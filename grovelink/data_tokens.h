// White-space separated tokens of a data file, read through a buffer.
// Unlike netharvest's tokens, which keep the first characters of an
// overlong token and mark it cut short, a grovelink data token longer than
// `longest_token` is refused outright: the data file is bad. Each token is
// read as a number by common::parse_decimal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace grovelink {

class DataTokens {
public:
    explicit DataTokens(std::FILE* stream);

    // The next token, valid until the next call; empty at the end of the file
    // or when a token exceeds `longest_token` (no number is that long).
    std::string_view next();

    static constexpr std::size_t longest_token = 4096;

private:
    bool refill();

    std::FILE* stream_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
    std::string spanning_;  // a token cut by the end of the buffer
};

}  // namespace grovelink

// Reading the training program's files in one forward pass, the way the
// scan formats read a stream: tokens separated by white space, and numbers
// read from wherever the previous read stopped, each number ending at the
// first character that cannot continue it. Line ends are white space like
// any other, and a Ctrl-Z ends a file (common/input_file.h). A read during
// which reading the file fails is a fault, and so is every read after it:
// the failed read may have cut a number or a token anywhere, so nothing it
// delivered counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "input_file.h"
#include "number_grammar.h"
#include "number_text.h"
#include "status.h"

namespace netharvest {

// A token as read. A token longer than `kept_token_length` is still read to
// its end, so it is never split; only its first `kept_token_length`
// characters are kept and `whole` is false. Where grovelink refuses an
// overlong data token outright, netharvest cuts it short: a marker search
// passes over it, and only taking it as an index fails.
struct Token {
    std::string_view text;
    bool whole = true;
};

// No marker or index comes anywhere near this length; the bound keeps the
// memory of a run independent of its inputs. Numbers are not tokens and
// have no such bound.
inline constexpr std::size_t kept_token_length = 4096;

// One input file of a run together with the text of its latest token. One
// TokenFile may read several files, one after the other.
class TokenFile {
public:
    // Takes the memory of the read buffer and of the longest token kept now,
    // so that reading files later takes none.
    void reserve() {
        input_.reserve();
        text_.reserve(kept_token_length);
    }

    bool open(const std::string& path) { return input_.open(path); }
    bool read_failed() const { return input_.read_failed(); }

    // Closes the file opened by `open`; false when the close failed.
    bool close() { return input_.close(); }

    // The file itself, for the reads below.
    common::InputFile& input() { return input_; }

private:
    friend std::optional<Token> next_token(TokenFile& file);

    common::InputFile input_;
    std::string text_;
};

// The next token of the file, after any white space (blank, tab, line feed,
// carriage return, vertical tab, form feed); nothing at the end of the file
// or once a read of it has failed.
// The token stays valid until the next call.
std::optional<Token> next_token(TokenFile& file);

// True when the token is exactly `text`, compared whole and byte for byte.
bool token_is(const Token& token, std::string_view text);

// Reads tokens until one is `marker`, leaving the file right after it; a
// fault when the file ends first.
Status skip_to_marker(TokenFile& file, std::string_view marker);

// Reads `count` tokens and passes them over; a fault when the file ends first.
Status pass_over_tokens(TokenFile& file, int count);

// "%ld": skips white space, then reads an optional sign and decimal digits
// up to the first other character, where the next read starts, into
// `value`. A fault when there is no digit, the value lies outside the
// 32-bit range, or the file has ended; `value` then holds nothing of use.
// (Inline, below: it runs for most fields of every record.)
Status read_integer(TokenFile& file, std::int32_t& value);

// "%lf", as common::read_real reads it (real_reads.h): skips white space,
// then reads a decimal real up to the first character that cannot continue
// it, where the next read starts. A fault when there is no digit, an
// exponent mark has no digits, the value is too large for a double, the
// number is hexadecimal ("0x..."), or the file has ended.
Status read_real(TokenFile& file, double& value);

// Reads a real whose value is not used, exactly as `read_real` reads it and
// with the same faults; the value is worked out only when it might be too
// large for a double. (Inline, below.)
Status pass_over_real(TokenFile& file);

// The integer of a token taken as an index: its leading sign and digits as
// `common::leading_integer` reads them, 0 without digits. Nothing for a token too
// long to be kept whole.
std::optional<std::int32_t> integer_of_token(const Token& token);

// The quick paths of the number reads, for the usual number that lies in
// the read buffer together with the character that ends it. A number that
// runs on to the end of the buffer is walked again from its start, piece by
// piece, by the same grammar (common/number_grammar.h).
namespace quick_reads {

// The read for the integers the quick path leaves (reading.cpp).
Status read_integer_across_buffers(TokenFile& file, std::int32_t& value);

}  // namespace quick_reads

[[gnu::always_inline]] inline Status read_integer(TokenFile& file, std::int32_t& value) {
    common::InputFile& input = file.input();
    const std::string_view ahead = input.ahead();
    const std::size_t space = common::white_space_length(ahead);
    const char* const end = ahead.data() + ahead.size();
    common::IntegerShape integer;
    const char* const stop = integer.walk(ahead.data() + space, end);
    if (stop == end) {
        input.advance(space);
        return quick_reads::read_integer_across_buffers(file, value);
    }
    input.advance(static_cast<std::size_t>(stop - ahead.data()));
    const std::optional<std::int32_t> read = integer.value();
    if (!read || input.read_failed()) return Status::fault;
    value = *read;
    return Status::ok;
}

[[gnu::always_inline]] inline Status pass_over_real(TokenFile& file) {
    common::InputFile& input = file.input();
    const std::string_view ahead = input.ahead();
    const std::size_t space = common::white_space_length(ahead);
    const common::RealInText real = common::real_in_text(ahead.substr(space));
    // A real that lies in the buffer with the character that ends it, and
    // that cannot overflow, reads exactly when it is readable; any other
    // needs its value worked out.
    if (!real.reaches_end && !real.may_overflow) {
        input.advance(space + real.length);
        return real.readable && !input.read_failed() ? Status::ok : Status::fault;
    }
    input.advance(space);
    double value = 0.0;
    return read_real(file, value);
}

}  // namespace netharvest

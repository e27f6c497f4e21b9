#include "data_tokens.h"

#include <cstring>
#include <string_view>

#include "file_handle.h"
#include "number_scanner.h"
#include "number_text.h"

namespace grovelink {
namespace {

using common::is_c_space;

constexpr std::size_t buffer_size = 1 << 16;

}  // namespace

DataTokens::DataTokens(std::FILE* stream) : stream_(stream), buffer_(buffer_size) {}

bool DataTokens::refill() {
    // Once the end is reached the file is not asked again: a Ctrl-Z ends it
    // for good, whatever follows.
    if (exhausted_) return false;
    position_ = 0;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), stream_);
    if (end_ < buffer_.size()) exhausted_ = true;
    if (const void* stop = std::memchr(buffer_.data(), common::text_end_mark, end_)) {
        end_ = static_cast<std::size_t>(static_cast<const char*>(stop) - buffer_.data());
        exhausted_ = true;
    }
    return end_ > 0;
}

std::optional<double> DataTokens::next_number() {
    for (;;) {
        while (position_ < end_ && is_c_space(buffer_[position_])) ++position_;
        if (position_ < end_) break;
        if (!refill()) return std::nullopt;
    }
    const std::size_t start = position_;
    while (position_ < end_ && !is_c_space(buffer_[position_])) ++position_;
    const std::size_t length = position_ - start;
    const bool whole_in_buffer = position_ < end_ || exhausted_;
    if (whole_in_buffer && length <= fast_token_length) {
        return common::parse_decimal(std::string_view(buffer_.data() + start, length));
    }
    return scan_from(start);
}

// Reads the token that starts at `start` in the buffer through the scanner,
// refilling the buffer as often as the number goes on.
std::optional<double> DataTokens::scan_from(std::size_t start) {
    common::DecimalScanner scanner;
    position_ = start;
    for (;;) {
        const std::string_view piece(buffer_.data() + position_, end_ - position_);
        const std::size_t taken = scanner.take(piece);
        position_ += taken;
        if (taken < piece.size()) {
            // The number has ended inside the buffer; so must the token, or
            // it is no number.
            if (!is_c_space(buffer_[position_])) return std::nullopt;
            break;
        }
        if (!refill()) break;
    }
    return scanner.value();
}

}  // namespace grovelink

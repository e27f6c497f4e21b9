#include "data_tokens.h"

#include "number_text.h"

namespace grovelink {
namespace {

using common::is_c_space;

constexpr std::size_t buffer_size = 1 << 16;

}  // namespace

DataTokens::DataTokens(std::FILE* stream) : stream_(stream), buffer_(buffer_size) {}

bool DataTokens::refill() {
    position_ = 0;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), stream_);
    return end_ > 0;
}

std::string_view DataTokens::next() {
    for (;;) {
        while (position_ < end_ && is_c_space(buffer_[position_])) ++position_;
        if (position_ < end_) break;
        if (!refill()) return {};
    }
    const std::size_t start = position_;
    while (position_ < end_ && !is_c_space(buffer_[position_])) ++position_;
    if (position_ < end_) {
        if (position_ - start > longest_token) return {};
        return {buffer_.data() + start, position_ - start};
    }

    // The token runs up to the end of the buffer and may go on in the next fill.
    spanning_.assign(buffer_.data() + start, position_ - start);
    while (refill()) {
        while (position_ < end_ && !is_c_space(buffer_[position_])) ++position_;
        spanning_.append(buffer_.data(), position_);
        if (spanning_.size() > longest_token) return {};
        if (position_ < end_) break;
    }
    if (spanning_.size() > longest_token) return {};
    return spanning_;
}

}  // namespace grovelink

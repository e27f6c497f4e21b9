#include "input_file.h"

#include <cstring>

#include "number_text.h"

namespace common {

bool InputFile::open(const std::string& path) {
    owned_ = open_for_reading(path.c_str());
    start(owned_.get());
    return file_ != nullptr;
}

void InputFile::read_from(std::FILE* stream) {
    owned_.reset();
    start(stream);
}

void InputFile::start(std::FILE* stream) {
    file_ = stream;
    reserve();
    position_ = filled_ = 0;
    exhausted_ = read_failed_ = false;
}

bool InputFile::refill() {
    // Once the end is reached the file is not asked again, so every reader
    // stops at the same place however often it looks.
    if (exhausted_ || !file_) return false;
    position_ = 0;
    filled_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    if (filled_ < buffer_.size()) {
        exhausted_ = true;
        read_failed_ = std::ferror(file_) != 0;
    }
    // The text ends at a Ctrl-Z; the bytes after it are never looked at.
    if (const void* mark = std::memchr(buffer_.data(), text_end_mark, filled_)) {
        filled_ = static_cast<std::size_t>(static_cast<const char*>(mark) - buffer_.data());
        exhausted_ = true;
    }
    return filled_ > 0;
}

bool InputFile::skip_white_space() {
    for (std::string_view text = ahead(); !text.empty(); text = ahead()) {
        const std::size_t space = white_space_length(text);
        advance(space);
        if (space < text.size()) return true;
    }
    return false;
}

bool InputFile::close() {
    file_ = nullptr;
    return close_now(owned_);
}

}  // namespace common

#include "input_file.h"

namespace common {

bool InputFile::open(const std::string& path) {
    file_ = open_for_reading(path.c_str());
    if (!file_) return false;
    buffer_.resize(buffer_size);
    position_ = filled_ = 0;
    exhausted_ = read_failed_ = false;
    return true;
}

bool InputFile::refill() {
    // Once the end is reached the file is not asked again, so every reader
    // stops at the same place however often it looks.
    if (exhausted_ || !file_) return false;
    position_ = 0;
    filled_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
    if (filled_ < buffer_.size()) {
        exhausted_ = true;
        read_failed_ = std::ferror(file_.get()) != 0;
    }
    return filled_ > 0;
}

bool InputFile::close() { return close_now(file_); }

}  // namespace common

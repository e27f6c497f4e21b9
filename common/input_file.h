// A file read once, front to back, through a fixed buffer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "file_handle.h"

namespace common {

class InputFile {
public:
    static constexpr int end_of_input = -1;
    static constexpr std::size_t buffer_size = std::size_t{1} << 16;

    // Opens the file for reading; false when it cannot be opened.
    bool open(const std::string& path);

    // The next byte (0 to 255), or `end_of_input` at the end of the file or
    // once a read has failed.
    int get() {
        if (position_ == filled_ && !refill()) return end_of_input;
        return static_cast<unsigned char>(buffer_[position_++]);
    }

    // The byte that `get` returns next, without taking it.
    int peek() {
        if (position_ == filled_ && !refill()) return end_of_input;
        return static_cast<unsigned char>(buffer_[position_]);
    }

    // True once a read of the file has failed. On some systems a folder
    // opens like a file and fails only when read; the run treats such a
    // file as one that cannot be opened.
    bool read_failed() const { return read_failed_; }

    // Closes the file; false when the close failed.
    bool close();

private:
    bool refill();

    FileHandle file_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    bool exhausted_ = false;
    bool read_failed_ = false;
};

}  // namespace common

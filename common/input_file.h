// A text file read once, front to back, through a fixed buffer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "file_handle.h"

namespace common {

// A file read as text: a byte 0x1A (Ctrl-Z, `text_end_mark`) ends it, as a
// text-mode stream on Windows ends it there: nothing at or after it is ever
// handed out, on any platform, so that every platform reads the same text.
class InputFile {
public:
    static constexpr int end_of_input = -1;
    static constexpr std::size_t buffer_size = std::size_t{1} << 16;

    // Takes the memory of the read buffer now, so that opening a file later
    // takes none (a reader used for one file after another keeps it).
    void reserve() { buffer_.resize(buffer_size); }

    // Opens the file for reading; false when it cannot be opened.
    bool open(const std::string& path);

    // Reads a stream opened elsewhere, from where it stands. The stream stays
    // its owner's, to close after the last read.
    void read_from(std::FILE* stream);

    // The next byte (0 to 255), or `end_of_input` at the end of the text or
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

    // The bytes read ahead and not yet taken, at least one of them; empty
    // only at the end of the text. Valid until the next call that reads.
    std::string_view ahead() {
        if (position_ == filled_ && !refill()) return {};
        return {buffer_.data() + position_, filled_ - position_};
    }

    // Takes `count` bytes of those that `ahead` showed.
    void advance(std::size_t count) { position_ += count; }

    // Takes the white space ahead; false when the text ends first.
    bool skip_white_space();

    // True when the bytes `ahead` showed are the last of the text: the text
    // ends right after them, not merely the buffer.
    bool ahead_ends_text() const { return exhausted_; }

    // True once a read of the file has failed. On some systems a folder
    // opens like a file and fails only when read; the run treats such a
    // file as one that cannot be opened.
    bool read_failed() const { return read_failed_; }

    // Closes the file opened by `open`; false when the close failed. A
    // stream given to `read_from` is left open.
    bool close();

private:
    void start(std::FILE* stream);
    bool refill();

    FileHandle owned_;             // the file `open` opened
    std::FILE* file_ = nullptr;    // the stream read, owned or not
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    bool exhausted_ = false;
    bool read_failed_ = false;
};

}  // namespace common

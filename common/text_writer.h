// The buffered text writer of every result file: lines gather in memory and
// go out in large writes, each line end written as a text-mode stream writes
// it (CR LF on Windows, LF elsewhere), so that a file written on either
// platform reads as a text file written there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "file_handle.h"

namespace common {

class TextWriter {
public:
    // Text is held until this many bytes have gathered, then written in one go.
    static constexpr std::size_t buffer_size = std::size_t{1} << 16;

    // Takes the memory of the buffer now, so that writing takes none; false
    // when it cannot be had. `open` and `ResultFiles::open` take it before
    // any file is created or emptied, so that a call refused for lack of
    // memory leaves every file as it was.
    bool reserve();

    // Creates or empties the file; false when it cannot be opened or the
    // buffer cannot be had (then before the file is touched).
    bool open(const std::string& path);

    // Writes to a file already open for writing, from its current position;
    // the buffer must have been reserved.
    void adopt(FileHandle file);

    bool is_open() const { return file_ != nullptr; }

    // Integers as "%d" prints them, reals as "%f" does (six decimals).
    TextWriter& integer(std::int64_t value);
    TextWriter& real(double value);
    TextWriter& text(std::string_view characters);
    TextWriter& end_line();

    // True once a write has failed.
    bool failed() const { return failed_; }

    // Writes out what is pending and closes the file; false when any write
    // or the close failed, or the file was never opened. With
    // Sync::to_disk the file is on its disk before the close returns true.
    // What is still pending when the writer is destroyed without a close is
    // dropped.
    enum class Sync { no, to_disk };
    bool close(Sync sync = Sync::no);

    // Closes the file without writing out what is pending.
    void drop();

private:
    void append(std::string_view characters);
    void write_out(std::string_view characters);
    void flush_pending();

    FileHandle file_;
    std::unique_ptr<char[]> buffer_;
    std::size_t pending_ = 0;  // bytes of the buffer waiting to be written
    bool failed_ = false;
};

}  // namespace common

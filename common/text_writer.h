// The buffered text writer of every result file: lines gather in memory and
// go out in large writes, each line end written as a text-mode stream writes
// it (CR LF on Windows, LF elsewhere), so that a file written on either
// platform reads as a text file written there.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "file_handle.h"

namespace common {

class TextWriter {
public:
    // Creates or empties the file; false when it cannot be opened.
    bool open(const std::string& path);

    // Writes to a file already open for writing, from its current position.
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
    // or the close failed, or the file was never opened. What is still
    // pending when the writer is destroyed without a close is dropped.
    bool close();

private:
    void flush_pending();

    FileHandle file_;
    std::string pending_;
    bool failed_ = false;
};

// One writer of a set opened together, and the path of its file.
struct WriterPath {
    TextWriter& writer;
    const std::string& path;
};

// Opens a set of files as one: each is opened or created first with its
// content left in place, and only when every one is open are they emptied
// and handed to their writers. When any cannot be opened, every file is left
// as it was before the call: those opened are closed untouched, and those
// that the call created are removed again. False then, and no writer is open.
// (A file that opened but cannot be emptied also gives false; the files
// emptied before it stay empty. An open file can practically always be.)
bool open_all_or_none(std::initializer_list<WriterPath> files);

}  // namespace common

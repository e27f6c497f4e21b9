// A result file written as a text-mode stream writes it: each line end
// becomes the platform's (CR LF on Windows, LF elsewhere).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "file_handle.h"

namespace grovelink {

class ResultFile {
public:
    // Creates or empties the file; false when it cannot be opened.
    bool open(const std::string& path);

    ResultFile& integer(std::int64_t value);
    ResultFile& real(double value);
    ResultFile& text(const char* characters);
    ResultFile& end_line();

    // Writes out what is pending and closes the file; false when any write
    // or the close failed, or the file was never opened.
    bool close();

private:
    void flush_pending();

    StreamHandle stream_;
    std::string pending_;
    bool failed_ = false;
};

}  // namespace grovelink

// The result column file: one number per line, each line ending with the
// platform's text line end (CR LF on Windows, LF elsewhere), so that a file
// written on either platform reads as a text file written there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "file_handle.h"
#include "status.h"

namespace netharvest {

class ResultColumn {
public:
    ResultColumn() = default;
    ResultColumn(const ResultColumn&) = delete;
    ResultColumn& operator=(const ResultColumn&) = delete;
    // Lines already appended reach the file even when a run is cut short.
    ~ResultColumn() { static_cast<void>(close()); }

    // Creates the file or empties it; false when it cannot be created.
    bool create(const std::string& path);

    // Appends one line holding `text`; a fault once a write has failed.
    Status append_line(std::string_view text);

    // Writes out the lines still held and closes the file; false when any
    // write or the close failed. True when the file was never created.
    bool close();

private:
    void write_held_lines();

    FileHandle file_;
    std::string held_;
    bool write_failed_ = false;
};

// Appends a 32-bit integer as a line of its own ("%ld").
Status write_integer_line(ResultColumn& result, std::int32_t value);

// Appends a real as a line of its own, fixed notation with six decimals ("%lf").
Status write_real_line(ResultColumn& result, double value);

}  // namespace netharvest

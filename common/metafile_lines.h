// Metafile lines of both libraries, and the two kinds of item a line holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "input_file.h"

namespace common {

// A metafile read one line at a time the way a text-mode stream reads on
// Windows: CR LF arrives as a single '\n', a Ctrl-Z byte ends the file, and
// every other byte (a lone CR, a NUL) arrives as it is.
class MetafileLines {
public:
    // `read_limit` is the most characters one read takes, its line end
    // included; the rest of a longer line becomes the next read. Each
    // library has its own limit.
    explicit MetafileLines(int read_limit) : read_limit_(read_limit) {}

    // Opens the metafile; false when it cannot be opened.
    bool open(const std::string& path) { return input_.open(path); }

    // The next read: characters up to and including a '\n', or `read_limit`
    // characters, or what is left at the end of the file, whichever is
    // shortest. Nothing when the file holds no more.
    std::optional<std::string> next_read();

    // True once a read of the file has failed (a folder, on some systems).
    bool read_failed() const { return input_.read_failed(); }

    // Closes the file; false when the close failed.
    bool close() { return input_.close(); }

private:
    int next_character();

    int read_limit_;
    InputFile input_;
};

// A path line: its text before the line end or the first NUL, unchanged.
std::string path_item(std::string_view read);

// An integer line: the integer at its start, read like atoi up to any NUL
// (see `leading_integer`).
std::int32_t integer_item(std::string_view read);

}  // namespace common

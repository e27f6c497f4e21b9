/*
 * Splits a metafile into reads of at most the library's limit, with CR LF taken as one '\n', and
 * cuts a read to its path or integer item.
 */
#include "metafile_lines.h"

#include "number_text.h"

namespace common {

int MetafileLines::next_character() {
    // The input file itself ends at a Ctrl-Z.
    const int c = input_.get();
    // Only a CR with an LF behind it is dropped; a lone CR is returned as it is.
    if (c == '\r' && input_.peek() == '\n') return input_.get();
    return c;
}

std::optional<std::string> MetafileLines::next_read() {
    std::string read;
    while (static_cast<int>(read.size()) < read_limit_) {
        const int c = next_character();
        if (c == InputFile::end_of_input) break;
        read.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    if (read.empty()) return std::nullopt;
    return read;
}

std::string path_item(std::string_view read) {
    // The explicit length 2 keeps the NUL in the set; without it the view would end at that NUL.
    const std::size_t end = read.find_first_of(std::string_view("\n\0", 2));
    return std::string(read.substr(0, end));
}

std::int32_t integer_item(std::string_view read) { return leading_integer(read.substr(0, read.find('\0'))); }

}  // namespace common

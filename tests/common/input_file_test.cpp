#include "input_file.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "temp_folder.h"

namespace common {
namespace {

using testsupport::TempFolder;

// The text the file hands out, byte by byte with `get`, and again piece by
// piece with `ahead`; both must agree.
std::string text_of(const std::string& bytes) {
    TempFolder folder;
    folder.write("input.txt", bytes);
    const std::string path = (folder / "input.txt").string();

    InputFile by_byte;
    if (!by_byte.open(path)) throw std::runtime_error("cannot open the input");
    std::string text;
    for (int c = by_byte.get(); c != InputFile::end_of_input; c = by_byte.get()) text.push_back(static_cast<char>(c));
    EXPECT_EQ(by_byte.peek(), InputFile::end_of_input);
    EXPECT_EQ(by_byte.get(), InputFile::end_of_input) << "the end stays the end";
    EXPECT_FALSE(by_byte.read_failed());

    InputFile by_piece;
    if (!by_piece.open(path)) throw std::runtime_error("cannot open the input");
    std::string pieces;
    for (std::string_view ahead = by_piece.ahead(); !ahead.empty(); ahead = by_piece.ahead()) {
        pieces.append(ahead);
        by_piece.advance(ahead.size());
    }
    EXPECT_EQ(pieces, text);
    return text;
}

TEST(InputFile, TheTextEndsAtTheFirstCtrlZ) {
    const std::size_t buffer = InputFile::buffer_size;
    const std::string before(buffer - 1, 'a');
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"no Ctrl-Z", "1 2 3\r\n", "1 2 3\r\n"},
        {"a Ctrl-Z after the last number", "16\x1a", "16"},
        {"bytes after a Ctrl-Z", "16\x1a 17\n\x1a 18", "16"},
        {"a Ctrl-Z first", "\x1a 5", ""},
        {"a NUL is an ordinary byte", std::string("a\0b\x1a", 4), std::string("a\0b", 3)},
        {"a Ctrl-Z as the last byte of the first buffer", before + "\x1a" + "zzz", before},
        {"a Ctrl-Z as the first byte of the second buffer", before + "b\x1a" + "zzz", before + "b"},
        {"a Ctrl-Z far into a later buffer", std::string(3 * buffer + 5, 'c') + "\x1a\x1a" + "d",
         std::string(3 * buffer + 5, 'c')},
        {"a text that fills the buffer exactly", std::string(buffer, 'e'), std::string(buffer, 'e')},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(c.bytes), c.text) << c.what;
}

}  // namespace
}  // namespace common

#include "input_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

// Each piece `ahead` shows, as its length and whether the text ends with it.
using Pieces = std::vector<std::pair<std::size_t, bool>>;

TEST(InputFile, TellsWhetherThePieceAheadEndsTheText) {
    const std::size_t buffer = InputFile::buffer_size;
    struct Case {
        const char* what;
        std::string bytes;
        Pieces pieces;
    };
    const Case cases[] = {
        {"a short text", "1 2\n", {{4, true}}},
        {"two buffers and a little", std::string(2 * buffer + 5, 'a'), {{buffer, false}, {buffer, false}, {5, true}}},
        // A full buffer may be the last one; that is known only at the next read.
        {"a text that fills the buffer exactly", std::string(buffer, 'a'), {{buffer, false}}},
        {"a Ctrl-Z in the first buffer", std::string(buffer + 5, 'a').replace(3, 1, "\x1a"), {{3, true}}},
        {"a Ctrl-Z at the start of the second", std::string(buffer, 'a') + "\x1a" + "b", {{buffer, false}}},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        folder.write("input.txt", c.bytes);
        InputFile input;
        ASSERT_TRUE(input.open((folder / "input.txt").string()));
        Pieces pieces;
        for (std::string_view ahead = input.ahead(); !ahead.empty(); ahead = input.ahead()) {
            pieces.emplace_back(ahead.size(), input.ahead_ends_text());
            input.advance(ahead.size());
        }
        EXPECT_EQ(pieces, c.pieces) << c.what;
        EXPECT_TRUE(input.ahead_ends_text()) << c.what << ": nothing is ahead at the end";
    }
}

TEST(InputFile, ReadsAStreamOpenedElsewhereFromWhereItStandsAndLeavesItOpen) {
    TempFolder folder;
    folder.write("input.txt", "head 1 2\x1a 3");
    const FileHandle stream = open_for_reading((folder / "input.txt").string().c_str());
    ASSERT_TRUE(stream);
    char head[5];
    ASSERT_EQ(std::fread(head, 1, sizeof head, stream.get()), sizeof head);

    InputFile input;
    input.read_from(stream.get());
    std::string text;
    for (int c = input.get(); c != InputFile::end_of_input; c = input.get()) text.push_back(static_cast<char>(c));
    EXPECT_EQ(text, "1 2");
    EXPECT_TRUE(input.close());
    // The stream is still open, and still its owner's to use.
    std::rewind(stream.get());
    EXPECT_EQ(std::fgetc(stream.get()), 'h');
}

#if defined(__GLIBC__)
// A stream that delivers the first `good_bytes` of `text` and then fails,
// as a disk that cannot read a sector does.
struct FailingSource {
    std::string text;
    std::size_t good_bytes;
    std::size_t delivered = 0;

    static ssize_t read(void* cookie, char* buffer, std::size_t size) {
        auto* source = static_cast<FailingSource*>(cookie);
        if (source->delivered == source->good_bytes) {
            errno = EIO;
            return -1;
        }
        const std::size_t count = std::min(size, source->good_bytes - source->delivered);
        std::copy_n(source->text.data() + source->delivered, count, buffer);
        source->delivered += count;
        return static_cast<ssize_t>(count);
    }
};

TEST(InputFile, AFailedReadEndsTheTextAndIsReported) {
    const std::size_t buffer = InputFile::buffer_size;
    struct Case {
        const char* what;
        std::size_t length;
        std::size_t good_bytes;
    };
    const Case cases[] = {
        {"the first read", 100, 0},
        {"part way through the first read", 100, 37},
        {"after the last byte", 100, 100},
        {"at the start of the second read", buffer + 100, buffer},
        {"part way through the second read", buffer + 100, buffer + 3},
    };
    for (const Case& c : cases) {
        FailingSource source{std::string(c.length, 'x'), c.good_bytes};
        std::FILE* stream = fopencookie(&source, "rb", {FailingSource::read, nullptr, nullptr, nullptr});
        ASSERT_NE(stream, nullptr);
        InputFile input;
        input.read_from(stream);
        std::size_t handed_out = 0;
        // Whatever comes before the failed read is handed out without a
        // failure: only the read that fails reports one.
        for (; input.get() != InputFile::end_of_input; ++handed_out) {
            if (handed_out < c.good_bytes / buffer * buffer) {
                EXPECT_FALSE(input.read_failed()) << c.what;
            }
        }
        EXPECT_EQ(handed_out, c.good_bytes) << c.what;
        EXPECT_TRUE(input.read_failed()) << c.what;
        EXPECT_EQ(input.get(), InputFile::end_of_input) << c.what << ": the end stays the end";
        std::fclose(stream);
    }
}
#else
// Only glibc makes a stream that fails part way (fopencookie); the whole
// calls of tests/faults cover the same on Linux.
#endif

}  // namespace
}  // namespace common

#include "metafile_lines.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace common {
namespace {

using testsupport::TempFolder;
using Reads = std::vector<std::string>;

// The read limits of the two libraries: grovelink's and netharvest's.
constexpr int read_limits[] = {259, 289};

// Every read the metafile gives, up to its end.
Reads all_reads(const std::string& content, int read_limit = 289) {
    TempFolder folder;
    folder.write("job.meta", content);
    MetafileLines metafile(read_limit);
    if (!metafile.open((folder / "job.meta").string())) throw std::runtime_error("cannot open the metafile");
    Reads reads;
    while (const auto read = metafile.next_read()) reads.push_back(*read);
    EXPECT_FALSE(metafile.read_failed());
    EXPECT_TRUE(metafile.close());
    return reads;
}

TEST(MetafileReads, TakeCrLfAsOneLineEnd) {
    EXPECT_EQ(all_reads("a\r\nb\nc"), (Reads{"a\n", "b\n", "c"}));
    EXPECT_EQ(all_reads("\r\n\n"), (Reads{"\n", "\n"}));
}

TEST(MetafileReads, KeepALoneCarriageReturn) {
    EXPECT_EQ(all_reads("a\rb\r\r\nc\r"), (Reads{"a\rb\r\n", "c\r"}));
}

TEST(MetafileReads, EmptyFileHasNoLines) { EXPECT_EQ(all_reads(""), Reads{}); }

TEST(MetafileReads, SplitLinesLongerThanOneRead) {
    for (const int limit : read_limits) {
        const auto n = static_cast<std::size_t>(limit);
        const std::string line_fits(n - 1, 'a');
        const std::string line_full(n, 'b');
        const std::string line_longer = std::string(n, 'c') + "rest of it!";
        struct Case {
            std::string content;
            Reads reads;
        };
        const Case cases[] = {
            {line_fits + "\nnext\n", {line_fits + "\n", "next\n"}},
            // CR LF still counts as one character when it makes the last one.
            {line_fits + "\r\nnext", {line_fits + "\n", "next"}},
            {line_full + "\nnext\n", {line_full, "\n", "next\n"}},
            {line_full + "\r\nnext\n", {line_full, "\n", "next\n"}},
            {line_longer + "\nnext\n", {std::string(n, 'c'), "rest of it!\n", "next\n"}},
            {std::string(2 * n + 22, 'd'), {std::string(n, 'd'), std::string(n, 'd'), std::string(22, 'd')}},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(all_reads(c.content, limit), c.reads) << c.content.size() << " bytes, limit " << limit;
        }
    }
}

TEST(MetafileReads, CtrlZEndsTheFile) {
    for (const int limit : read_limits) {
        const auto n = static_cast<std::size_t>(limit);
        struct Case {
            std::string content;
            Reads reads;
        };
        const Case cases[] = {
            {"a\nb\x1a\nc\n", {"a\n", "b"}},
            {"a\r\n\x1a" "b\r\n", {"a\n"}},
            {"\x1a" "a\n", {}},
            // A CR before it is a lone CR; so is a CR whose LF lies beyond it.
            {"a\r\x1a\n", {"a\r"}},
            {std::string("a\0b\x1a", 4), {std::string("a\0b", 3)}},
            {"a\x1a\x1a\n", {"a"}},
            // Exactly at the end of a full read, and one character before it.
            {std::string(n, 'c') + "\x1a" "more\n", {std::string(n, 'c')}},
            {std::string(n - 1, 'c') + "\x1a" "more\n", {std::string(n - 1, 'c')}},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(all_reads(c.content, limit), c.reads) << c.content.size() << " bytes, limit " << limit;
        }
    }
}

TEST(MetafileReads, AFolderFailsToRead) {
    TempFolder folder;
    MetafileLines metafile(289);
    // Some systems refuse to open a folder; others open it and fail the read.
    if (!metafile.open(folder.path().string())) return;
    EXPECT_FALSE(metafile.next_read());
    EXPECT_TRUE(metafile.read_failed());
}

TEST(MetafileItems, PathsEndAtTheLineEndOrAFirstNul) {
    EXPECT_EQ(path_item("my data.txt\n"), "my data.txt");
    EXPECT_EQ(path_item(" padded \n"), " padded ");
    EXPECT_EQ(path_item("no line end"), "no line end");
    EXPECT_EQ(path_item(std::string("cut\0here\n", 9)), "cut");
    EXPECT_EQ(path_item("ends in CR\r"), "ends in CR\r");
    EXPECT_EQ(path_item("\n"), "");
}

TEST(MetafileItems, IntegersAreReadFromTheLineStart) {
    EXPECT_EQ(integer_item("12abc\n"), 12);
    EXPECT_EQ(integer_item(" -3\n"), -3);
    EXPECT_EQ(integer_item("\n"), 0);
    EXPECT_EQ(integer_item(std::string("4\0" "5\n", 4)), 4);
    EXPECT_EQ(integer_item(std::string("\0" "5\n", 3)), 0);
}

}  // namespace
}  // namespace common

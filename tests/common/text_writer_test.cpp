/*
 * Checks the buffered text writer: items chained on one writer come out with the platform's line
 * end, opening a file empties it, a long run of lines arrives whole, and a write error shows
 * either through failed() once pending lines reach the file or through close(). The line_end
 * constant holds the ending the tests expect, so the texts compare byte for byte.
 */
#include "text_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_folder.h"

namespace common {
namespace {

using testsupport::TempFolder;

#ifdef _WIN32
const std::string line_end = "\r\n";
#else
const std::string line_end = "\n";
#endif

TEST(TextWriter, WritesItemsAndThePlatformsLineEnds) {
    TempFolder folder;
    TextWriter writer;
    ASSERT_TRUE(writer.open((folder / "out.txt").string()));
    writer.integer(3).text("  ").integer(-12).end_line();
    writer.real(0.1).text(" ").real(-2.5e-7).end_line().end_line();
    ASSERT_TRUE(writer.close());
    // real writes six digits after the point, so 0.1 becomes 0.100000 and -2.5e-7 rounds to
    // -0.000000 with its sign kept; the second end_line leaves an empty line.
    EXPECT_EQ(folder.read("out.txt"), "3  -12" + line_end + "0.100000 -0.000000" + line_end + line_end);
}

TEST(TextWriter, EmptiesAnExistingFile) {
    TempFolder folder;
    folder.write("out.txt", "old content\n");
    TextWriter writer;
    ASSERT_TRUE(writer.open((folder / "out.txt").string()));
    ASSERT_TRUE(writer.close());
    EXPECT_EQ(folder.read("out.txt"), "");
}

TEST(TextWriter, KeepsEveryLineOfALongFile) {
    // Far more than one write's worth of pending lines.
    TempFolder folder;
    TextWriter writer;
    ASSERT_TRUE(writer.open((folder / "out.txt").string()));
    std::string expected;
    for (int i = 0; i < 50000; ++i) {
        writer.integer(i - 25000).end_line();
        expected += std::to_string(i - 25000) + line_end;
    }
    ASSERT_TRUE(writer.close());
    EXPECT_EQ(folder.read("out.txt"), expected);
}

TEST(TextWriter, AFileNeverOpenedDoesNotClose) {
    TempFolder folder;
    TextWriter writer;
    // The folder named missing does not exist, so opening fails, the writer stays closed, and
    // close reports failure rather than success.
    EXPECT_FALSE(writer.open((folder / "missing" / "out.txt").string()));
    EXPECT_FALSE(writer.is_open());
    EXPECT_FALSE(writer.close());
}

TEST(TextWriter, AFailedWriteIsNoSuccess) {
    // A device that refuses every write, where the system has one.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TextWriter writer;
    ASSERT_TRUE(writer.open("/dev/full"));
    // The loop stops at the first failure it sees; 100000 lines is only a bound.
    for (int i = 0; i < 100000 && !writer.failed(); ++i) writer.integer(i).end_line();
    EXPECT_TRUE(writer.failed()) << "the failure is seen once pending lines are written";
    EXPECT_FALSE(writer.close());

    TextWriter one_line;
    ASSERT_TRUE(one_line.open("/dev/full"));
    one_line.integer(1).end_line();
    // One line is still pending, so nothing has reached the device yet and failed() stays false
    // until close writes it.
    EXPECT_FALSE(one_line.failed());
    EXPECT_FALSE(one_line.close()) << "the pending line fails on closing";
}

}  // namespace
}  // namespace common

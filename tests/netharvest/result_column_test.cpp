/*
 * Tests ResultColumn, which writes one number per line to a result file. Calls go in this order:
 * create, then write_integer_line or write_real_line any number of times, then commit. Lines are
 * held and written out in batches to a staged file, and the target changes only on commit. The
 * tests check the text written, that an existing file is emptied, and that a column dropped
 * without commit leaves the target and its folder as they were. They also check that a write
 * failure surfaces either from a write or from commit.
 */
#include "result_column.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_folder.h"

namespace netharvest {
namespace {

using testsupport::TempFolder;

#ifdef _WIN32
// The line end expected in the result file on each platform; files are compared byte for byte.
const std::string line_end = "\r\n";
#else
const std::string line_end = "\n";
#endif

TEST(ResultColumn, OneNumberALineInTheLineFormats) {
    TempFolder folder;
    ResultColumn result;
    ASSERT_TRUE(result.create(folder.text("result.txt")));
    ASSERT_EQ(result.write_integer_line(-7), Status::ok);
    ASSERT_EQ(result.write_real_line(0.1), Status::ok);
    ASSERT_EQ(result.write_real_line(-2.5e-7), Status::ok);
    ASSERT_TRUE(result.commit());
    // Integers come out in plain decimal and reals with six decimals, so -2.5e-7 becomes
    // "-0.000000".
    EXPECT_EQ(folder.read("result.txt"), "-7" + line_end + "0.100000" + line_end + "-0.000000" + line_end);
}

// Committing a column with no lines leaves an empty file where the old content was.
TEST(ResultColumn, EmptiesAnExistingFile) {
    TempFolder folder;
    folder.write("result.txt", "old content\n");
    ResultColumn result;
    ASSERT_TRUE(result.create(folder.text("result.txt")));
    ASSERT_TRUE(result.commit());
    EXPECT_EQ(folder.read("result.txt"), "");
}

// Writes 50000 lines from -25000 to 24999, covering both signs and many batches.
TEST(ResultColumn, KeepsEveryLineOfALongColumn) {
    // Far more than one write's worth of held lines.
    TempFolder folder;
    ResultColumn result;
    ASSERT_TRUE(result.create(folder.text("result.txt")));
    std::string expected;
    for (std::int32_t i = 0; i < 50000; ++i) {
        ASSERT_EQ(result.write_integer_line(i - 25000), Status::ok);
        expected += std::to_string(i - 25000) + line_end;
    }
    ASSERT_TRUE(result.commit());
    EXPECT_EQ(folder.read("result.txt"), expected);
}

// Runs twice, once with an earlier file and once without. Each time the column leaves scope
// without commit, after enough lines that some have gone to the staged file.
TEST(ResultColumn, AColumnNeverCommittedLeavesTheFileAsItWas) {
    // A run cut short: more than a write's worth of lines went out to the
    // staged file, which is dropped with the column.
    for (const bool existed : {true, false}) {
        TempFolder folder;
        if (existed) folder.write("result.txt", "earlier column\n");
        {
            ResultColumn result;
            ASSERT_TRUE(result.create(folder.text("result.txt")));
            for (std::int32_t i = 0; i < 50000; ++i) ASSERT_EQ(result.write_integer_line(i), Status::ok);
        }
        EXPECT_EQ(folder.exists("result.txt"), existed);
        if (existed) {
            EXPECT_EQ(folder.read("result.txt"), "earlier column\n");
        }
        // Counting every entry in the folder catches a leftover staged file whatever its name.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), existed ? 1 : 0)
            << "a staged file is left behind";
    }
}

// After a failed create, writes report a fault.
TEST(ResultColumn, CannotBeCreatedInAMissingFolder) {
    TempFolder folder;
    ResultColumn result;
    EXPECT_FALSE(result.create(folder.text("missing/result.txt")));
    EXPECT_EQ(result.write_integer_line(1), Status::fault);
}

// /dev/full opens but fails every write. The loop writes until a batch of held lines goes out and
// a fault is reported, with 100000 lines as the bound; commit then fails too.
TEST(ResultColumn, AFailedWriteIsNoSuccess) {
    // A device that refuses every write, where the system has one.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    ResultColumn result;
    ASSERT_TRUE(result.create("/dev/full"));
    Status status = Status::ok;
    for (int i = 0; i < 100000 && status == Status::ok; ++i) status = result.write_integer_line(i);
    EXPECT_EQ(status, Status::fault) << "the failure is seen once held lines are written";
    EXPECT_FALSE(result.commit());

    // A single line stays held, so its failure shows only when commit writes it out.
    ResultColumn few_lines;
    ASSERT_TRUE(few_lines.create("/dev/full"));
    ASSERT_EQ(few_lines.write_integer_line(1), Status::ok);
    EXPECT_FALSE(few_lines.commit()) << "the held line fails on closing";
}

}  // namespace
}  // namespace netharvest

/*
 * Tests the netharvest readers of training files against text in a scratch file. harvest_epoch_log
 * finds an EPOCH header and writes the first real of each of epoch_count rows of three numbers.
 * harvest_records skips records of five fields and writes field 3 of each taken one.
 * records_before_last_epoch gives the 64-bit skip that lands on the last epoch. Each reader runs
 * through harvest_on_text, and the returned status and result column text are compared. Faults are
 * expected to keep the lines already written and to end the read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "harvest_on_text.h"
#include "epoch_files.h"

namespace netharvest {
namespace {

using netharvest_test::Harvested;

// Binds the count into the reader call, so each case gives only the text and the count.
Harvested harvest_log(const std::string& content, std::int32_t epoch_count) {
    return netharvest_test::harvest_on_text(content, [epoch_count](TokenFile& file, ResultColumn& result) {
        return harvest_epoch_log(file, epoch_count, result);
    });
}

// Binds skip and take the same way; skip counts whole records, not lines.
Harvested harvest_record_file(const std::string& content, std::int64_t skip, std::int64_t take) {
    return netharvest_test::harvest_on_text(content, [skip, take](TokenFile& file, ResultColumn& result) {
        return harvest_records(file, skip, take, result);
    });
}

// EPOCH is followed here by TRAIN_ERROR, TEST_ERROR, "(mean" and "squared)", which makes the four
// header tokens the reader needs. The title line before it yields no row, so the first row is 1
// 0.50 0.61.
const std::string three_epoch_log =
    "training log of run 7\n"
    "EPOCH  TRAIN_ERROR  TEST_ERROR  (mean squared)\n"
    "1  0.50  0.61\n"
    "2  0.25  0.40\n"
    "3  0.125  0.30\n";

// Rows are written as the first real in six-decimal form. Counts of 0 and -2 take no rows and
// still succeed, because the header is present.
TEST(EpochLog, WritesTheFirstRealOfEachRowTaken) {
    struct Case {
        std::int32_t epoch_count;
        const char* lines;
    };
    const Case cases[] = {
        {3, "0.500000\n0.250000\n0.125000\n"},
        {1, "0.500000\n"},
        {0, ""},
        {-2, ""},
    };
    for (const Case& c : cases) {
        const Harvested harvested = harvest_log(three_epoch_log, c.epoch_count);
        EXPECT_EQ(harvested.status, Status::ok) << c.epoch_count;
        EXPECT_EQ(harvested.lines, c.lines) << c.epoch_count;
    }
}

TEST(EpochLog, RowsAreCountedNotMatched) {
    // The row numbers are never looked at, and rows may break anywhere.
    const Harvested harvested = harvest_log("EPOCH a b c d 9 -1.5\n0 7 2e-7 -3 1", 2);
    EXPECT_EQ(harvested.status, Status::ok);
    // After the header, row 1 is 9, -1.5 and 0, and row 2 is 7, 2e-7 and -3. The firsts are -1.5
    // and 2e-7, which prints as 0.000000, and the trailing 1 is never read.
    EXPECT_EQ(harvested.lines, "-1.500000\n0.000000\n");
}

TEST(EpochLog, GluedNumbersAreReadFromTheStream) {
    struct Case {
        const char* what;
        const char* content;
        std::int32_t epoch_count;
        const char* lines;
    };
    // Each number ends where the next character cannot continue it. "0.4100-0.4500" is therefore
    // 0.41 and -0.45, and "2-0.25-0.3" is row 2 with -0.25 and -0.3.
    const Case cases[] = {
        {"a real glued to the next", "EPOCH a b c d 1 0.4100-0.4500 2-0.25-0.3", 2, "0.410000\n-0.250000\n"},
        // Row 2 is 2, .0 and 0.7.
        {"a row number that is a real", "EPOCH a b c d 1 0.5 0.6 2.0 0.7 0.8", 2, "0.500000\n0.000000\n"},
        {"text after the last real read", "EPOCH a b c d 1 1e5x", 0, ""},
        {"text after the last row read", "EPOCH a b c d 1 1e5 .5x", 1, "100000.000000\n"},
        {"the header token glued to a row", "EPOCH a b c d 1 0.5 0.6\x1a 2 0.7 0.8", 1, "0.500000\n"},
    };
    // Text after the last number a case needs, such as the x, or the Ctrl-Z that ends the text, is
    // never looked at, so these cases succeed.
    for (const Case& c : cases) {
        const Harvested harvested = harvest_log(c.content, c.epoch_count);
        EXPECT_EQ(harvested.status, Status::ok) << c.what;
        EXPECT_EQ(harvested.lines, c.lines) << c.what;
    }
}

// A count of 0 or below still needs the header. A lowercase epoch is no match, and EPOCH followed
// by only three tokens faults, with nothing written.
TEST(EpochLog, HeaderIsNeededWhateverTheCount) {
    struct Case {
        const char* what;
        const char* content;
        std::int32_t epoch_count;
    };
    const Case cases[] = {
        {"no EPOCH", "epoch a b c d 1 0.5 0.5", 0},
        {"three header tokens", "EPOCH a b c", 0},
        {"three header tokens, negative count", "EPOCH a b c", -1},
    };
    for (const Case& c : cases) {
        const Harvested harvested = harvest_log(c.content, c.epoch_count);
        EXPECT_EQ(harvested.status, Status::fault) << c.what;
        EXPECT_EQ(harvested.lines, "") << c.what;
    }
}

TEST(EpochLog, FaultsKeepTheRowsBefore) {
    struct Case {
        const char* what;
        std::string content;
        std::int32_t epoch_count;
        const char* lines;
    };
    // A row is written only after all three of its numbers are read. When row 2's second real
    // fails (-1e999, x0.8, nan), its first real 0.7 is lost and only 0.500000 stays. A count of
    // 2000000000 writes the three rows and then faults at the end of the text.
    const Case cases[] = {
        {"more epochs than rows", three_epoch_log, 4, "0.500000\n0.250000\n0.125000\n"},
        {"a count far beyond the rows", three_epoch_log, 2000000000, "0.500000\n0.250000\n0.125000\n"},
        {"a row cut short", "EPOCH a b c d 1 0.5 0.6 2 0.7", 2, "0.500000\n"},
        {"a first real that cannot be read", "EPOCH a b c d 1 0.5 0.6 2 1e 0.8", 2, "0.500000\n"},
        {"a second real beyond a double", "EPOCH a b c d 1 0.5 0.6 2 0.7 -1e999", 2, "0.500000\n"},
        {"a second real glued to text", "EPOCH a b c d 1 0.5 0.6 2 0.7 x0.8", 2, "0.500000\n"},
        {"a hexadecimal real", "EPOCH a b c d 1 0.5 0.6 2 0x1p3 0.8", 2, "0.500000\n"},
        {"a first real that is text", "EPOCH a b c d 1 0.5 0.6 2 n/a 0.8", 2, "0.500000\n"},
        {"a second real that is text", "EPOCH a b c d 1 0.5 0.6 2 0.7 nan", 2, "0.500000\n"},
    };
    for (const Case& c : cases) {
        const Harvested harvested = harvest_log(c.content, c.epoch_count);
        EXPECT_EQ(harvested.status, Status::fault) << c.what;
        EXPECT_EQ(harvested.lines, c.lines) << c.what;
    }
}

// Record k (from 1) has field 3 equal to 100 + k.
std::string records(int count) {
    std::string text;
    for (int k = 1; k <= count; ++k) {
        // Each record has five fields: k, 0, 100 + k, 0.5 and -1e3. records(12) therefore holds
        // field-3 values 101 to 112.
        text += std::to_string(k) + " 0 " + std::to_string(100 + k) + " 0.5 -1e3\n";
    }
    return text;
}

TEST(Records, SkipThenWriteFieldThree) {
    struct Case {
        const char* what;
        std::int64_t skip;
        std::int64_t take;
        const char* lines;
    };
    // records_before_last_epoch(3, 4) is (3 - 1) * 4 = 8, so the take starts at record 9 and
    // writes 109 to 112. (1, 4) gives 0, and (0, 5) gives -5, which skips nothing.
    const Case cases[] = {
        {"three epochs of four: the last four", records_before_last_epoch(3, 4), 4, "109\n110\n111\n112\n"},
        {"one epoch: the first records", records_before_last_epoch(1, 4), 4, "101\n102\n103\n104\n"},
        {"no epoch: a negative skip skips nothing", records_before_last_epoch(0, 5), 5,
         "101\n102\n103\n104\n105\n"},
        {"take 0", 2, 0, ""},
        {"take below 0", 0, -3, ""},
        {"the rest of the file is not read", 0, 2, "101\n102\n"},
    };
    for (const Case& c : cases) {
        // Twelve records are followed by text that is not a record; every case succeeds because
        // the reader stops once take records are written.
        const Harvested harvested = harvest_record_file(records(12) + "not a record", c.skip, c.take);
        EXPECT_EQ(harvested.status, Status::ok) << c.what;
        EXPECT_EQ(harvested.lines, c.lines) << c.what;
    }
}

TEST(Records, LineBreaksMeanNothing) {
    // Line breaks are ignored. The records are 1 2 3 4.0 5, then 6 7 -8 9.5 10, then 11 12 13 14
    // 15, so field 3 gives 3, -8 and 13. Fields 4 and 5 may be reals.
    const Harvested harvested = harvest_record_file("1 2\n3 4.0\n5 6 7 -8\n9.5 10 11 12 13 14 15", 0, 3);
    EXPECT_EQ(harvested.status, Status::ok);
    EXPECT_EQ(harvested.lines, "3\n-8\n13\n");
}

TEST(Records, GluedNumbersAreReadFromTheStream) {
    struct Case {
        const char* what;
        std::string content;
        std::int64_t take;
        const char* lines;
    };
    // "1-1-7 0.5-0.5" splits into 1, -1, -7, 0.5 and -0.5, and "1e5-1E-5" into 1e5 and -1E-5, so
    // field 3 is -7 and then 8. The 70000-digit real is still read as one number.
    const Case cases[] = {
        {"every field glued to the next", "1-1-7 0.5-0.5 2 2 8 1e5-1E-5", 2, "-7\n8\n"},
        // The record is 1, 2, 7, .0 and 0.5.
        {"field 3 written as a real", "1 2 7.0 0.5 0.5", 1, "7\n"},
        {"a record followed by text", "1 1 7 0.5 1e5x", 1, "7\n"},
        {"a record glued to the next", "1 1 7 0.5 0.5+2 2 8 0.5 0.5", 2, "7\n8\n"},
        {"the text ends at a Ctrl-Z", "1 1 16 0.5 0.5\x1a\x1a garbage", 1, "16\n"},
        {"a real longer than the read buffer", "1 1 9 0." + std::string(70000, '1') + " 1", 1, "9\n"},
    };
    for (const Case& c : cases) {
        const Harvested harvested = harvest_record_file(c.content, 0, c.take);
        EXPECT_EQ(harvested.status, Status::ok) << c.what;
        EXPECT_EQ(harvested.lines, c.lines) << c.what;
    }
}

TEST(Records, FaultsKeepTheRecordsBefore) {
    struct Case {
        const char* what;
        std::string content;
        std::int64_t skip;
        std::int64_t take;
        const char* lines;
    };
    // Expected lines keep the records before the fault. A faulty record inside the skipped part
    // still faults. Field 3 must fit 32 bits, and records after a Ctrl-Z are never reached.
    const Case cases[] = {
        {"fewer records than taken", records(3), 0, 4, "101\n102\n103\n"},
        {"fewer records than skipped", records(3), 5, 1, ""},
        {"a skip beyond 32 bits", records(12), std::int64_t{1} << 40, 4, ""},
        {"a skip near the 64-bit product limit", records(12), std::int64_t{1} << 62, 1, ""},
        {"a record cut short", records(1) + "2 0 7 0.5", 0, 2, "101\n"},
        {"field 3 glued to text", records(1) + "2 0 7x 0.5 0.5", 0, 2, "101\n"},
        {"an exponent mark without digits", records(1) + "2 0 7 1e 0.5", 0, 2, "101\n"},
        {"an exponent sign without digits", records(1) + "2 0 7 0.5 1e+", 0, 2, "101\n"},
        {"a real that is inf", records(1) + "2 0 7 inf 0.5", 0, 2, "101\n"},
        {"a real that is nan", records(1) + "2 0 7 0.5 -nan", 0, 2, "101\n"},
        {"a hexadecimal real", records(1) + "2 0 7 0x10 0.5", 0, 2, "101\n"},
        {"a real beyond a double", records(1) + "2 0 7 0.5 1e309", 0, 2, "101\n"},
        {"a record after the end of the text", records(1) + "\x1a" + records(2), 0, 2, "101\n"},
        {"field 3 beyond 32 bits", records(1) + "2 0 2147483648 0.5 0.5", 0, 2, "101\n"},
        {"field 5 is text", records(1) + "2 0 7 0.5 x", 0, 2, "101\n"},
        {"a skipped record that is wrong", "1 2 3 4 x " + records(3), 1, 1, ""},
        {"an empty file", "", 0, 1, ""},
    };
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const Harvested harvested = harvest_record_file(c.content, c.skip, c.take);
        EXPECT_EQ(harvested.status, Status::fault) << c.what;
        EXPECT_EQ(harvested.lines, c.lines) << c.what;
        // Skips of 2^40 and 2^62 must fault as soon as the text runs out, within this bound, not
        // after counting through the whole skip.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.what;
    }
}

// The result is (epoch_count - 1) * records_per_epoch, worked in 64 bits. For example, (3,
// 2000000000) gives 4000000000. The minimum minus one would overflow 32 bits, and (low - 1) * low,
// near 2^62, still fits in 64.
TEST(Records, SkipBeforeTheLastEpochIsExactInSixtyFourBits) {
    constexpr std::int32_t low = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t high = std::numeric_limits<std::int32_t>::max();
    struct Case {
        std::int32_t epoch_count;
        std::int32_t records_per_epoch;
        std::int64_t skip;
    };
    const Case cases[] = {
        {3, 4, 8},
        {1, 4, 0},
        {0, 5, -5},
        {-1, 3, -6},
        {2, -4, -4},
        {3, 2000000000, 4000000000},
        {high, high, std::int64_t{high - 1} * high},
        {low, high, (std::int64_t{low} - 1) * high},
        {low, low, (std::int64_t{low} - 1) * low},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(records_before_last_epoch(c.epoch_count, c.records_per_epoch), c.skip)
            << c.epoch_count << " x " << c.records_per_epoch;
    }
}

}  // namespace
}  // namespace netharvest

/*
 * Checks how the metafile reader splits a text file into reads, how path and integer items are
 * taken from one read, and how a harvest job is read from the first lines. The all_reads helper
 * writes the content into a scratch folder, opens it, drains next_read until it yields nothing and
 * checks that close succeeds. The cases expect CR LF to shrink to one LF and a read to hold at
 * most 289 characters. They also expect a job to need five lines, with the fifth consumed but
 * unused.
 */
#include "harvest_job.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch_folder.h"

namespace netharvest {
namespace {

using netharvest_test::ScratchFolder;
using Reads = std::vector<std::string>;

// Every read the metafile gives, up to its end.
Reads all_reads(const std::string& content) {
    ScratchFolder folder;
    folder.write("job.meta", content);
    MetafileLines metafile;
    // A throw is used here because gtest's ASSERT macros only work in functions returning void.
    if (!metafile.open(folder.text("job.meta"))) throw std::runtime_error("cannot open the metafile");
    Reads reads;
    while (const auto read = metafile.next_read()) reads.push_back(*read);
    EXPECT_TRUE(metafile.close());
    return reads;
}

TEST(MetafileReads, TakeCrLfAsOneLineEnd) {
    EXPECT_EQ(all_reads("a\r\nb\nc"), (Reads{"a\n", "b\n", "c"}));
    // The CR LF makes one "\n" read, and the bare LF that follows makes a second.
    EXPECT_EQ(all_reads("\r\n\n"), (Reads{"\n", "\n"}));
}

TEST(MetafileReads, KeepALoneCarriageReturn) {
    // In "\r\r\n" only the CR right before the LF is dropped, and a CR at the very end of the file
    // stays.
    EXPECT_EQ(all_reads("a\rb\r\r\nc\r"), (Reads{"a\rb\r\n", "c\r"}));
}

TEST(MetafileReads, EmptyFileHasNoLines) { EXPECT_EQ(all_reads(""), Reads{}); }

TEST(MetafileReads, SplitLinesLongerThanOneRead) {
    const std::string line_288(288, 'a');
    const std::string line_289(289, 'b');
    const std::string line_300 = std::string(289, 'c') + "rest of it!";
    struct Case {
        std::string content;
        Reads reads;
    };
    const Case cases[] = {
        {line_288 + "\nnext\n", {line_288 + "\n", "next\n"}},
        // CR LF still counts as one character when it makes the 289th.
        {line_288 + "\r\nnext", {line_288 + "\n", "next"}},
        {line_289 + "\nnext\n", {line_289, "\n", "next\n"}},
        {line_289 + "\r\nnext\n", {line_289, "\n", "next\n"}},
        {line_300 + "\nnext\n", {std::string(289, 'c'), "rest of it!\n", "next\n"}},
        {std::string(600, 'd'), {std::string(289, 'd'), std::string(289, 'd'), std::string(22, 'd')}},
    };
    for (const Case& c : cases) EXPECT_EQ(all_reads(c.content), c.reads) << c.content.size() << " bytes";
}

TEST(MetafileItems, PathsEndAtTheLineEndOrAFirstNul) {
    EXPECT_EQ(path_item("my data.txt\n"), "my data.txt");
    EXPECT_EQ(path_item(" padded \n"), " padded ");
    EXPECT_EQ(path_item("no line end"), "no line end");
    // The explicit length 9 keeps the embedded NUL in the string, so the path stops at "cut".
    EXPECT_EQ(path_item(std::string("cut\0here\n", 9)), "cut");
    EXPECT_EQ(path_item("ends in CR\r"), "ends in CR\r");
    EXPECT_EQ(path_item("\n"), "");
}

TEST(MetafileItems, IntegersAreReadFromTheLineStart) {
    EXPECT_EQ(integer_item("12abc\n"), 12);
    EXPECT_EQ(integer_item(" -3\n"), -3);
    EXPECT_EQ(integer_item("\n"), 0);
    // Digits are read up to the NUL, giving 4, while a NUL at the start gives 0.
    EXPECT_EQ(integer_item(std::string("4\0" "5\n", 4)), 4);
    EXPECT_EQ(integer_item(std::string("\0" "5\n", 3)), 0);
}

TEST(HarvestJobReading, TakesTheFourCountsAndConsumesLineFive) {
    ScratchFolder folder;
    // Lines one to three give the first three counts and the empty fourth gives 0. The fifth is
    // skipped, and the sixth is left for read_path_line.
    folder.write("job.meta", "3\n-4\n 7 records\n\nanything at all\nresult.txt\n");
    MetafileLines metafile;
    ASSERT_TRUE(metafile.open(folder.text("job.meta")));
    HarvestJob job;
    ASSERT_EQ(read_harvest_job(metafile, job), Status::ok);
    EXPECT_EQ(job.epoch_count, 3);
    EXPECT_EQ(job.records_per_epoch, -4);
    EXPECT_EQ(job.second_record_count, 7);
    EXPECT_EQ(job.third_record_count, 0);
    std::string path;
    ASSERT_EQ(read_path_line(metafile, path), Status::ok);
    EXPECT_EQ(path, "result.txt");
    EXPECT_EQ(read_path_line(metafile, path), Status::fault) << "the metafile has ended";
}

TEST(HarvestJobReading, NeedsAllFiveLines) {
    for (const char* content : {"", "1\n2\n3\n", "1\n2\n3\n4\n"}) {
        ScratchFolder folder;
        folder.write("job.meta", content);
        MetafileLines metafile;
        ASSERT_TRUE(metafile.open(folder.text("job.meta")));
        HarvestJob job;
        EXPECT_EQ(read_harvest_job(metafile, job), Status::fault) << content;
    }
}

}  // namespace
}  // namespace netharvest

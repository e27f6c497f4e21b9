/*
 * Checks read_metafile, which takes a path and fills a ClusterJob from a text file of twelve
 * items: five paths and then seven integers, one line each, in that order. Each case writes its
 * bytes to a temporary file through read_text, then compares the returned MetafileStatus and the
 * job's fields. The cases fix how line ends, NUL bytes, blanks and non-numeric text are read. They
 * also show that a line longer than one read spills into the items after it, and which files count
 * as missing or short.
 */
#include <gtest/gtest.h>

#include <string>

#include "input/cluster_job.h"
#include "temp_folder.h"

namespace grovelink {
namespace {

using testsupport::TempFolder;

// Seven integer lines with input kind code 0, which the cases expect as raw_rows, and a top_count
// of 3; the cases put them after five path lines.
const char seven_integers[] = "0\n3\n1\n0\n0\n2\n3\n";

// Writes the bytes as job.meta in a fresh folder and reads that file back; the folder is a local,
// so it stays until read_metafile has returned.
MetafileStatus read_text(const std::string& bytes, ClusterJob& job) {
    TempFolder folder;
    folder.write("job.meta", bytes);
    return read_metafile((folder / "job.meta").string().c_str(), job);
}

TEST(ReadMetafile, ReadsTheTwelveItemsInOrder) {
    ClusterJob job;
    // The thirteenth line is never used: twelve items fill the job, and the status is still ok.
    ASSERT_EQ(read_text("in.txt\nm.txt\ns.txt\nd.txt\nt.txt\n1\n4\n4\n2\n3\n2\n3\nignored\n", job), MetafileStatus::ok);
    EXPECT_EQ(job.data_path, "in.txt");
    EXPECT_EQ(job.membership_path, "m.txt");
    EXPECT_EQ(job.schedule_path, "s.txt");
    EXPECT_EQ(job.dendrogram_path, "d.txt");
    EXPECT_EQ(job.top_cluster_path, "t.txt");
    EXPECT_EQ(job.input_kind, InputKind::similarity_matrix);
    EXPECT_EQ(job.row_count, 4);
    EXPECT_EQ(job.column_count, 4);
    EXPECT_EQ(job.measure, Measure::simple_matching);
    EXPECT_EQ(job.method, 3);
    EXPECT_EQ(job.cluster_count, 2);
    EXPECT_EQ(job.top_count, 3);
}

TEST(ReadMetafile, LineEndsNulsAndIntegerForms) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string data_path;
        std::string membership_path;
        InputKind input_kind;
        std::int32_t top_count;
    };
    const std::string tail = "m\ns\nd\nt\n";
    // Each case checks the first two paths, the input kind and top_count. In the atoi case "
    // 12abc" reads as 12 and "abc" as 0; in the NUL case only the "1" before the NUL counts.
    const Case cases[] = {
        {"CR LF ends a line", "in.txt\r\nm\r\ns\r\nd\r\nt\r\n7\r\n3\r\n1\r\n0\r\n0\r\n2\r\n3\r\n", "in.txt", "m", InputKind::distance_matrix, 3},
        {"no line end at the end", "in.txt\n" + tail + "0\n3\n1\n0\n0\n2\n3", "in.txt", "m", InputKind::raw_rows, 3},
        {"NUL cuts a path", std::string("in.txt\0junk\n", 12) + tail + seven_integers, "in.txt", "m", InputKind::raw_rows, 3},
        {"blanks are kept", " in .txt \n" + tail + seven_integers, " in .txt ", "m", InputKind::raw_rows, 3},
        {"lone CR stays in the path", "in\r.txt\n" + tail + seven_integers, "in\r.txt", "m", InputKind::raw_rows, 3},
        {"atoi forms", "in\n" + tail + " 12abc\n3\n1\n0\n0\n2\nabc\n", "in", "m", InputKind::distance_matrix, 0},
        {"NUL ends an integer", "in\n" + tail + std::string("1\0" "5\n3\n1\n0\n0\n2\n-3\n", 16), "in", "m", InputKind::similarity_matrix, -3},
        {"empty integer line", "in\n" + tail + "\n3\n1\n0\n0\n2\n\n", "in", "m", InputKind::raw_rows, 0},
    };
    for (const Case& c : cases) {
        ClusterJob job;
        ASSERT_EQ(read_text(c.bytes, job), MetafileStatus::ok) << c.what;
        EXPECT_EQ(job.data_path, c.data_path) << c.what;
        EXPECT_EQ(job.membership_path, c.membership_path) << c.what;
        EXPECT_EQ(job.input_kind, c.input_kind) << c.what;
        EXPECT_EQ(job.top_count, c.top_count) << c.what;
    }
}

TEST(ReadMetafile, LongLinesSpillIntoTheNextItem) {
    const std::string tail = "m\ns\nd\nt\n";
    {
        // 258 characters and the line end fill one read exactly.
        ClusterJob job;
        ASSERT_EQ(read_text(std::string(258, 'a') + "\n" + tail + seven_integers, job), MetafileStatus::ok);
        EXPECT_EQ(job.data_path, std::string(258, 'a'));
        EXPECT_EQ(job.membership_path, "m");
    }
    {
        // With CR LF the line end still counts as one character.
        ClusterJob job;
        ASSERT_EQ(read_text(std::string(258, 'a') + "\r\n" + tail + seven_integers, job), MetafileStatus::ok);
        EXPECT_EQ(job.data_path, std::string(258, 'a'));
        EXPECT_EQ(job.membership_path, "m");
    }
    {
        // 259 characters fill the read; the line end alone is the next item.
        ClusterJob job;
        // The lone line end reads as an empty membership path, so each later item moves down one
        // line: input_kind reads "t" as 0, and top_count gets the sixth integer, 2, leaving the
        // last line unread.
        ASSERT_EQ(read_text(std::string(259, 'a') + "\n" + tail + seven_integers, job), MetafileStatus::ok);
        EXPECT_EQ(job.data_path, std::string(259, 'a'));
        EXPECT_EQ(job.membership_path, "");
        EXPECT_EQ(job.schedule_path, "m");
        EXPECT_EQ(job.input_kind, InputKind::raw_rows);  // the line "t"
        EXPECT_EQ(job.top_count, 2);   // every integer moved down one line
    }
    {
        // 300 characters: 259, then the other 41 with the line end.
        ClusterJob job;
        // Items shift as in the case above: row_count reads the first integer line, 0, and
        // top_count again gets 2.
        const std::string line = std::string(259, 'a') + std::string(36, 'b') + "12345";
        ASSERT_EQ(read_text(line + "\n" + tail + seven_integers, job), MetafileStatus::ok);
        EXPECT_EQ(job.data_path, std::string(259, 'a'));
        EXPECT_EQ(job.membership_path, std::string(36, 'b') + "12345");
        EXPECT_EQ(job.schedule_path, "m");
        EXPECT_EQ(job.top_cluster_path, "d");
        EXPECT_EQ(job.input_kind, InputKind::raw_rows);
        EXPECT_EQ(job.row_count, 0);
        EXPECT_EQ(job.top_count, 2);
    }
    {
        // A long integer line spills too: its rest becomes the next integer.
        ClusterJob job;
        // 262 characters: the first read takes the 255 blanks and "1234", which parse as 1234;
        // "567" becomes row_count and every later integer moves down one.
        const std::string line = std::string(255, ' ') + "1234" + "567";
        ASSERT_EQ(read_text("in\n" + tail + line + "\n3\n1\n0\n0\n2\n3\n", job), MetafileStatus::ok);
        EXPECT_EQ(job.input_kind, InputKind::distance_matrix);  // 1234
        EXPECT_EQ(job.row_count, 567);
        EXPECT_EQ(job.column_count, 3);
    }
}

TEST(ReadMetafile, ReportsMissingAndShortMetafiles) {
    ClusterJob job;
    // A folder that does not exist, and further down the temporary folder itself, cannot be opened
    // as a metafile.
    EXPECT_EQ(read_metafile("/nonexistent-folder/job.meta", job), MetafileStatus::cannot_open);
    EXPECT_EQ(read_text("", job), MetafileStatus::too_few_lines);
    // Eleven lines, five paths and six integers, are one short of the twelve items.
    EXPECT_EQ(read_text("in\nm\ns\nd\nt\n0\n3\n1\n0\n0\n2\n", job), MetafileStatus::too_few_lines);
    TempFolder folder;
    EXPECT_EQ(read_metafile(folder.path().string().c_str(), job), MetafileStatus::cannot_open);
}

}  // namespace
}  // namespace grovelink

// Whole runs through the exported entry point (and, to stop a run while it
// writes, through the run it calls), with real files in a scratch folder;
// every result column file is compared byte for byte.
#include "netharvest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "result_files.h"
#include "run_call.h"
#include "staged_name.h"
#include "temp_folder.h"
#include "training_run.h"

#if defined(__linux__)
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using testsupport::make_link;
using testsupport::names_in;
using testsupport::TempFolder;
namespace fs = std::filesystem;

#ifdef _WIN32
// Result columns are compared byte for byte, so the expected text uses the platform's line end, CR
// LF on Windows.
const std::string line_end = "\r\n";
#else
const std::string line_end = "\n";
#endif

using netharvest_test::training_files;

std::string lines(const std::vector<std::string>& values) {
    std::string text;
    // Each value is followed by a line end, including the last one.
    for (const std::string& value : values) text += value + line_end;
    return text;
}

// A full run's column is these five pieces in order: the first sections, then the epoch lines,
// then the last epoch's records, then the second and third record files.
const std::string sections_1_and_2 =
    lines({"4", "4", "5", "6", "0.100000", "0.200000", "0.300000", "0.400000", "-0.000000"});
const std::string all_epochs = lines({"0.500000", "0.250000", "0.125000"});
// Field 3 of records 9 to 12: with 3 epochs of 4 records, the skip is (3 - 1) * 4 = 8.
const std::string last_epoch = lines({"109", "110", "111", "112"});
const std::string all_second = lines({"201", "202", "203"});
const std::string all_third = lines({"301", "302"});

// A metafile line that starts with '@' names a file in the scratch folder.
std::string metafile_text(const TempFolder& folder, const std::vector<std::string>& meta_lines,
                          const std::string& meta_line_end = "\n", bool last_line_end = true) {
    std::string text;
    for (std::size_t i = 0; i < meta_lines.size(); ++i) {
        const std::string& line = meta_lines[i];
        // An '@' line is replaced by the scratch folder path of the named file; any other line is
        // written as it stands.
        text += !line.empty() && line[0] == '@' ? folder.text(line.substr(1)) : line;
        // When last_line_end is false, the final line gets no line end, to test metafiles that end
        // mid-line.
        if (i + 1 < meta_lines.size() || last_line_end) text += meta_line_end;
    }
    return text;
}

const std::vector<std::string> paths = {"@result.txt", "@network.txt", "@epochs.log",
                                        "@records.txt", "@second.txt", "@third.txt"};

// Four counts, line 5, then the paths.
std::vector<std::string> job(std::vector<std::string> counts, std::size_t path_count = 6) {
    counts.insert(counts.end(), paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(path_count));
    return counts;
}

struct RunOutcome {
    int returned;
    std::optional<std::string> result;  // nothing when no result file exists
};

RunOutcome run_main1(const TempFolder& folder) {
    const int returned = main1(folder.text("job.meta").c_str());
    // nullopt tells a result file that was never created apart from an empty one.
    if (!folder.exists("result.txt")) return {returned, std::nullopt};
    return {returned, folder.read("result.txt")};
}

void write_training_files(const TempFolder& folder) {
    for (const auto& [name, content] : training_files) folder.write(name, content);
}

TEST(Main1, FullRunWritesTheSixSectionsInOrder) {
    TempFolder folder;
    write_training_files(folder);
    folder.write("job.meta", metafile_text(folder, job({"3", "4", "3", "2", "0"})));
    const RunOutcome run = run_main1(folder);
    EXPECT_EQ(run.returned, 0);
    EXPECT_EQ(run.result, sections_1_and_2 + all_epochs + last_epoch + all_second + all_third);
}

TEST(Main1, MetafileForms) {
    struct Case {
        const char* what;
        std::string metafile;
        std::string result;
    };
    TempFolder folder;
    write_training_files(folder);
    const std::string full = sections_1_and_2 + all_epochs + last_epoch + all_second + all_third;
    // A result path of exactly 288 characters, the longest a line holds (in
    // a sub-folder, as no single file name may be that long).
    const std::string sub_folder(100, 's');
    fs::create_directory(folder / sub_folder);
    const std::string prefix = folder.text(sub_folder + "/");
    // The padding makes the whole path exactly 288 characters, whatever the folder's own length.
    const std::string path_288 = prefix + std::string(288 - prefix.size(), 'r');
    // A 300-character line 4 gives its first 289 characters as line 4 (all
    // zeros: no third record file) and its last 11 as line 5.
    const std::string line_300 = std::string(289, '0') + "line five!!";
    const std::vector<std::string> no_third = {"3", "4", "3", line_300, "@result.txt", "@network.txt",
                                               "@epochs.log", "@records.txt", "@second.txt"};
    // With epoch count 0, the skip is (0 - 1) * 5 = -5, which skips nothing, so records 101 to 105
    // are written. No epoch lines are written, because 0 rows are taken.
    const Case cases[] = {
        {"LF line ends", metafile_text(folder, job({"3", "4", "3", "2", "0"})), full},
        {"CR LF line ends", metafile_text(folder, job({"3", "4", "3", "2", "0"}), "\r\n"), full},
        {"no line end on the last line", metafile_text(folder, job({"3", "4", "3", "2", "0"}), "\n", false), full},
        {"CR LF and no line end on the last line",
         metafile_text(folder, job({"3", "4", "3", "2", "0"}), "\r\n", false), full},
        {"integer lines read like atoi, line 5 anything",
         metafile_text(folder, job({"3 epochs", " 4", "3abc", "+2", "anything\tat all"})), full},
        {"second count 0: line 10 is consumed and not opened",
         metafile_text(folder, {"3", "4", "0", "2", "0", "@result.txt", "@network.txt", "@epochs.log",
                                "@records.txt", "@missing.txt", "@third.txt"}),
         sections_1_and_2 + all_epochs + last_epoch + all_third},
        {"third count 0: the metafile may end after line 10",
         metafile_text(folder, job({"3", "4", "3", "0", "0"}, 5), "\n", false),
         sections_1_and_2 + all_epochs + last_epoch + all_second},
        {"third count 0: line 11 is not read",
         metafile_text(folder, {"3", "4", "3", "-1", "0", "@result.txt", "@network.txt", "@epochs.log",
                                "@records.txt", "@second.txt", "@missing.txt"}),
         sections_1_and_2 + all_epochs + last_epoch + all_second},
        {"both record counts 0: the metafile may end after line 9",
         metafile_text(folder, job({"3", "4", "-2", "0", "0"}, 4)), sections_1_and_2 + all_epochs + last_epoch},
        {"epoch count 0: no rows, and the first records are taken",
         metafile_text(folder, job({"0", "5", "0", "0", "0"}, 4)),
         sections_1_and_2 + lines({"101", "102", "103", "104", "105"})},
        {"epoch count 1: the first records are taken", metafile_text(folder, job({"1", "4", "0", "0", "0"}, 4)),
         sections_1_and_2 + lines({"0.500000", "101", "102", "103", "104"})},
        {"no records per epoch", metafile_text(folder, job({"3", "-4", "0", "0", "0"}, 4)),
         sections_1_and_2 + all_epochs},
        {"a 300-character line moves the later lines down by one", metafile_text(folder, no_third),
         sections_1_and_2 + all_epochs + last_epoch + all_second},
    };
    for (const Case& c : cases) {
        // Stale content is written first, so each case shows the result file is replaced whole and
        // not appended to.
        folder.write("result.txt", "stale content\n");
        folder.write("job.meta", c.metafile);
        const RunOutcome run = run_main1(folder);
        EXPECT_EQ(run.returned, 0) << c.what;
        EXPECT_EQ(run.result, c.result) << c.what;
    }

    // The 288-character path is used whole.
    std::vector<std::string> long_path_job = job({"3", "4", "0", "0", "0"}, 4);
    long_path_job[5] = path_288;
    folder.write("job.meta", metafile_text(folder, long_path_job));
    EXPECT_EQ(main1(folder.text("job.meta").c_str()), 0);
    EXPECT_EQ(testsupport::read_bytes(path_288), sections_1_and_2 + all_epochs + last_epoch);
}

TEST(Main1, FaultsEndTheRunAndLeaveTheResultFileAsItWas) {
    // Each fault comes at another point of the run, before or after lines
    // were written: none reaches the result file, which keeps its earlier
    // content, and nothing else is left in the folder.
    const std::vector<std::string> full_job = job({"3", "4", "3", "2", "0"});
    struct Case {
        const char* what;
        std::vector<std::string> metafile;
        // Training files given other content, or removed (nothing).
        std::map<std::string, std::optional<std::string>> replaced;
    };
    // The cases follow the order of the run: metafile lines, the result folder, the network file,
    // the epoch log, then each record file. Two times 2000000000 records per epoch makes a skip of
    // 4000000000, beyond 32 bits.
    const Case cases[] = {
        {"empty metafile", {}, {}},
        {"metafile ends before line 5", {"3", "4", "3", "2"}, {}},
        {"metafile ends before line 6", {"3", "4", "3", "2", "0"}, {}},
        {"result folder missing", {"3", "4", "3", "2", "0", "@no/result.txt"}, {}},
        {"metafile ends before line 7", job({"3", "4", "3", "2", "0"}, 1), {}},
        {"network file missing", full_job, {{"network.txt", std::nullopt}}},
        {"a single-entry expanded vector", full_job,
         {{"network.txt", "{BEGIN_VECTOR a 1 END_VECTOR} {BEGIN_VECTOR b 0 END_VECTOR} "
                          "{BEGIN_VECTOR c 1 1 4 END_VECTOR} 2 5 END_VECTOR}"}}},
        {"metafile ends before line 8", job({"3", "4", "3", "2", "0"}, 2), {}},
        {"epoch log without EPOCH", full_job, {{"epochs.log", "epoch 1 2 3 4 1 0.5 0.6"}}},
        {"far more epochs than rows", job({"2000000000", "4", "3", "2", "0"}), {}},
        {"metafile ends before line 9", job({"3", "4", "3", "2", "0"}, 3), {}},
        {"a skip beyond 32 bits", job({"3", "2000000000", "3", "2", "0"}), {}},
        {"epoch record file short of its last epoch", job({"3", "5", "3", "2", "0"}), {}},
        {"second count > 0 and line 10 missing", job({"3", "4", "3", "2", "0"}, 4), {}},
        {"third count > 0 and lines 10 and 11 missing", job({"3", "4", "0", "2", "0"}, 4), {}},
        {"second record file short", job({"3", "4", "4", "2", "0"}), {}},
        {"third count > 0 and line 11 missing", job({"3", "4", "3", "2", "0"}, 5), {}},
        {"third record file with an integer beyond 32 bits", full_job,
         {{"third.txt", "1 1 301 0.1 0.9\n1 2 3020000000 0.2 0.8\n"}}},
    };
    // Each case runs once with an earlier result file, which must survive unchanged, and once
    // without, where none may appear.
    for (const bool earlier : {true, false}) {
        for (const Case& c : cases) {
            TempFolder folder;
            write_training_files(folder);
            for (const auto& [name, content] : c.replaced) {
                if (content) folder.write(name, *content);
                else fs::remove(folder / name);
            }
            folder.write("job.meta", metafile_text(folder, c.metafile));
            if (earlier) folder.write("result.txt", "earlier result\n");
            // The folder's names are taken before the run, so any staged or partial file left by
            // the fault shows up as a difference.
            const auto before = names_in(folder.path());

            const auto started = std::chrono::steady_clock::now();
            const RunOutcome run = run_main1(folder);
            // Huge counts must fault quickly at the end of the text, within this bound.
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.what;
            EXPECT_EQ(run.returned, -1) << c.what;
            EXPECT_EQ(run.result, earlier ? std::optional<std::string>("earlier result\n") : std::nullopt) << c.what;
            EXPECT_EQ(names_in(folder.path()), before) << c.what << ": a file is left behind";
        }
    }
}

// Training files whose numbers touch each other or the tokens after them,
// or that end at a Ctrl-Z, and what whole runs make of them.
TEST(Main1, GluedNumbersAreReadFromTheStream) {
    const std::string full = sections_1_and_2 + all_epochs + last_epoch + all_second + all_third;
    // The network file of `training_files`, glued wherever a number ends.
    const std::string glued_network =
        "{BEGIN_VECTOR layer_sizes 3{BEGIN_VECTOR layer_kinds 3 1 0 2 1 3 1 END_VECTOR}\n"
        "{BEGIN_VECTOR unit_layers 4\n1 4...\n3 5\n4 6END_VECTOR}\n"
        "{BEGIN_MATRIX weights_1 3 2\n1 1 0.1 1 2+0.2 2 1 .3 2-2 0.4 3 1 0.5 3 2 0.6 END_MATRIX}\n"
        "{BEGIN_MATRIX changes_1 1 1\n1 1 0.0\nEND_MATRIX}\n"
        "{BEGIN_MATRIX weights_2 2 1\n1 1-2.5e-7{BEGIN_MATRIX changes_2 1 1\n";
    std::string glued_records;
    for (int epoch = 1; epoch <= 3; ++epoch) {
        for (int record = 1; record <= 4; ++record) {
            // Epoch 3, record 1 becomes "3-1 109 0.5-.5e0", read as 3, -1, 109, 0.5 and -0.5.
            // Field 3 is unchanged, so the column matches the plain file.
            glued_records += std::to_string(epoch) + "-" + std::to_string(record) + " " +
                             std::to_string(100 + 4 * (epoch - 1) + record) + " 0.5-.5e0\n";
        }
    }
    const std::vector<std::string> full_job = job({"3", "4", "3", "2", "0"});
    struct Case {
        const char* what;
        std::map<std::string, std::string> replaced;
        int returned;
        std::optional<std::string> result;  // nothing: no result file
    };
    // Fault cases expect -1 and no result file. A Ctrl-Z inside the epoch record file ends its
    // text early, and the file falls short.
    const Case cases[] = {
        {"a glued network file", {{"network.txt", glued_network}}, 0, full},
        {"a glued epoch log ending at a Ctrl-Z",
         {{"epochs.log", "EPOCH TRAIN_ERROR TEST_ERROR (mean squared)\n1 0.5-0.6 2 0.25 0.4\n3 0.125 .3\x1a 4 x"}}, 0,
         full},
        {"glued records", {{"records.txt", glued_records}}, 0, full},
        {"record files ending at a Ctrl-Z or in text",
         {{"second.txt", "1 1 201 0.1 0.9\n1 2 202 0.2 0.8\n1 3 203 0.3 0.7\x1a\n4 4 204 0.4 0.6\n"},
          {"third.txt", "1 1 301 1e-1 9E-1 1 2 302 2e-1 8e-1x"}},
         0, full},
        // Faults leave no result file behind.
        {"a value read as 5, then an index token .5 whose value is the terminator",
         {{"network.txt", "{BEGIN_VECTOR a 1 END_VECTOR} {BEGIN_VECTOR b 0 END_VECTOR}\n"
                          "{BEGIN_VECTOR c 9 1 4 ... 3 5.5 4 6 END_VECTOR}"}},
         -1, std::nullopt},
        {"a hexadecimal real in the epoch log", {{"epochs.log", "EPOCH a b c d 1 0.5 0.6 2 0x1p3 0.4 3 0.1 0.2"}},
         -1, std::nullopt},
        {"an exponent mark without digits in a record", {{"third.txt", "1 1 301 0.1 0.9\n1 2 302 0.2 1e\n"}}, -1,
         std::nullopt},
        {"a Ctrl-Z before the last epoch's records",
         {{"records.txt", training_files.at("records.txt").substr(0, 64) + "\x1a" +
                              training_files.at("records.txt").substr(64)}},
         -1, std::nullopt},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        write_training_files(folder);
        for (const auto& [name, content] : c.replaced) folder.write(name, content);
        // Every case uses the full job, so only the replaced training files differ from a plain
        // run.
        folder.write("job.meta", metafile_text(folder, full_job));
        const RunOutcome run = run_main1(folder);
        EXPECT_EQ(run.returned, c.returned) << c.what;
        EXPECT_EQ(run.result, c.result) << c.what;
    }
}

TEST(Main1, AResultPathThatNamesAnInputIsRefusedBeforeAnythingIsCreated) {
    // Each row names one of the run's input files as the result, by some
    // path: the run must not empty it. A file is known by its identity,
    // whatever path names it.
    struct Case {
        const char* what;
        std::vector<std::string> counts;
        std::string result;     // a metafile line; '@' names a file in the folder
        const char* made_as;    // a link made first: "hard NAME" or "symbolic NAME", named result-link.txt
        int returned;
    };
    const Case cases[] = {
        {"the network file", {"3", "4", "3", "2", "0"}, "@network.txt", nullptr, -1},
        {"the epoch log by another path", {"3", "4", "3", "2", "0"}, "@./epochs.log", nullptr, -1},
        {"the epoch record file by a hard link", {"3", "4", "3", "2", "0"}, "@result-link.txt", "hard records.txt", -1},
        {"the second record file by a symbolic link", {"3", "4", "3", "2", "0"}, "@result-link.txt",
         "symbolic second.txt", -1},
        {"the third record file", {"3", "4", "3", "2", "0"}, "@third.txt", nullptr, -1},
        {"the metafile itself", {"3", "4", "3", "2", "0"}, "@job.meta", nullptr, -1},
        // A file the counts leave unread is no input of the run.
        {"the second record file, unread", {"3", "4", "0", "2", "0"}, "@second.txt", nullptr, 0},
    };
    // Cases whose link cannot be made are collected and reported by one skip at the end, so the
    // other cases still run.
    std::string not_made;
    for (const Case& c : cases) {
        TempFolder folder;
        write_training_files(folder);
        if (c.made_as) {
            const std::string how = c.made_as;
            const std::string target = how.substr(how.find(' ') + 1);
            std::error_code error;
            if (how.starts_with("hard")) fs::create_hard_link(folder / target, folder / "result-link.txt", error);
            else fs::create_symlink(folder / target, folder / "result-link.txt", error);
            if (error) {
                // Windows lets only some users make symbolic links.
                not_made += std::string("; ") + c.what + " (" + error.message() + ")";
                continue;
            }
        }
        std::vector<std::string> meta_lines = c.counts;
        meta_lines.push_back(c.result);
        meta_lines.insert(meta_lines.end(), paths.begin() + 1, paths.end());
        const std::string metafile = metafile_text(folder, meta_lines);
        folder.write("job.meta", metafile);

        EXPECT_EQ(main1(folder.text("job.meta").c_str()), c.returned) << c.what;
        if (c.returned == 0) {
            // With a second count of 0, second.txt is no input, so the run may write its column
            // there. That column has no second-record section.
            EXPECT_EQ(folder.read("second.txt"), sections_1_and_2 + all_epochs + last_epoch + all_third) << c.what;
            continue;
        }
        // A refused run must leave the metafile and every training file byte for byte as they
        // were, and create no result.txt.
        EXPECT_EQ(folder.read("job.meta"), metafile) << c.what;
        for (const auto& [name, content] : training_files) EXPECT_EQ(folder.read(name), content) << c.what << ": " << name;
        EXPECT_FALSE(folder.exists("result.txt")) << c.what;
    }
    if (!not_made.empty()) GTEST_SKIP() << "links that cannot be made here, not tested" << not_made;
}

TEST(Main1, UnreadableFilesAreFaults) {
    // On this system a folder may open like a file and fail when read: it
    // counts as a file that cannot be opened.
    {
        TempFolder folder;
        // The metafile path names a folder; the run must fault without creating a result.
        fs::create_directory(folder / "job.meta");
        EXPECT_EQ(main1(folder.text("job.meta").c_str()), -1);
        EXPECT_FALSE(folder.exists("result.txt"));
    }
    {
        TempFolder folder;
        write_training_files(folder);
        fs::remove(folder / "network.txt");
        fs::create_directory(folder / "network.txt");
        folder.write("job.meta", metafile_text(folder, job({"3", "4", "3", "2", "0"})));
        const RunOutcome run = run_main1(folder);
        EXPECT_EQ(run.returned, -1);
        EXPECT_EQ(run.result, std::nullopt);
    }
    // A null metafile path is a fault.
    EXPECT_EQ(main1(nullptr), -1);
    {
        TempFolder folder;
        EXPECT_EQ(main1(folder.text("missing.meta").c_str()), -1);
        // Without a readable metafile, nothing at all may appear in the folder.
        EXPECT_TRUE(fs::is_empty(folder.path())) << "nothing is created without a metafile";
    }
}

#if defined(__linux__)
TEST(Main1, APipeAsTheResultWaitsForItsReaderWhoGetsTheWholeColumn) {
    TempFolder folder;
    write_training_files(folder);
    std::vector<std::string> meta_lines = job({"3", "4", "3", "2", "0"});
    meta_lines[5] = "@pipe";
    folder.write("job.meta", metafile_text(folder, meta_lines));
    ASSERT_EQ(mkfifo(folder.text("pipe").c_str(), 0600), 0);
    // The child opens the pipe for reading and copies all it gets into read.txt; main1 in the
    // parent is the writer. Waiting for the child ensures read.txt is complete before it is
    // compared.
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        testsupport::write_bytes(folder / "read.txt", testsupport::read_bytes(folder / "pipe"));
        _exit(0);
    }
    EXPECT_EQ(main1(folder.text("job.meta").c_str()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_EQ(folder.read("read.txt"), sections_1_and_2 + all_epochs + last_epoch + all_second + all_third);
}
#endif

#if defined(__linux__)
// Where a run is stopped: a point of the writing, and for the move, how many
// files were moved by then.
struct StopAt {
    // Describes the case in failure messages.
    const char* what;
    // The write point at which the run is killed.
    common::WritePoint point;
    // The count of files already moved that must match as well; it is 1 only for the moved point.
    std::size_t moved;
};

TEST(Main1, AKilledRunLeavesTheResultFileAsItWasOrWholeAndNew) {
    const std::string whole = sections_1_and_2 + all_epochs + last_epoch + all_second + all_third;
    const std::string earlier = "earlier result\n";
    const StopAt stops[] = {
        {"the column staged, nothing written", common::WritePoint::staged, 0},
        {"every line handed to the writer", common::WritePoint::written, 0},
        {"the staged column on its disk, not moved", common::WritePoint::synced, 0},
        {"after the move", common::WritePoint::moved, 1},
    };
    for (const StopAt& stop : stops) {
        TempFolder folder;
        write_training_files(folder);
        folder.write("job.meta", metafile_text(folder, job({"3", "4", "3", "2", "0"})));
        folder.write("result.txt", earlier);

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The callback is given each write point with the moved count, and kills the child at
            // the matching one, with no cleanup.
            const auto kill_here = [&stop](common::WritePoint point, std::size_t moved) {
                if (point == stop.point && moved == stop.moved) std::raise(SIGKILL);
            };
            // run_watched is the run main1 calls, with the callback hooked in; _exit follows in
            // case the kill point is never reached.
            netharvest::run_watched(folder.text("job.meta").c_str(), kill_here);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child that exited normally never reached the stop point, so the checks below would
        // mean nothing.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << stop.what << ": the run was not stopped";

        const bool moved = stop.point == common::WritePoint::moved;
        // Before the move, result.txt keeps its earlier content; after it, the file holds the
        // whole new column, never part of it.
        EXPECT_EQ(folder.read("result.txt"), moved ? whole : earlier) << stop.what;
        // What else is left is the staged column, under its own name alone.
        std::size_t staged = 0;
        for (const std::string& name : names_in(folder.path())) {
            if (name == "job.meta" || name == "result.txt" || training_files.contains(name)) continue;
            // Anything besides the inputs and result.txt must be the staged column of result.txt.
            EXPECT_TRUE(testsupport::is_staged_name(name, "result.txt")) << stop.what << ": " << name << " left behind";
            ++staged;
        }
        // One staged file is left when the kill comes before the move, and none after it.
        EXPECT_EQ(staged, moved ? 0U : 1U) << stop.what;
    }
}
#else
TEST(Main1, AKilledRunLeavesTheResultFileAsItWasOrWholeAndNew) {
    // fork and SIGKILL are used only on Linux, so the test is skipped elsewhere.
    GTEST_SKIP() << "a run is stopped in a forked process, on Linux alone";
}
#endif

TEST(Main1, AFailedResultWriteIsNoSuccess) {
    // Writes to /dev/full fail for lack of space, so the run can be made to fail while it writes
    // the result.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempFolder folder;
    write_training_files(folder);
    std::vector<std::string> meta_lines = job({"3", "4", "3", "2", "0"});
    meta_lines[5] = "/dev/full";
    folder.write("job.meta", metafile_text(folder, meta_lines));
    // The failed write must turn into -1, not a success.
    EXPECT_EQ(main1(folder.text("job.meta").c_str()), -1);
}

}  // namespace

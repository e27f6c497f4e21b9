// Whole calls and what they leave of their result files: a call stopped at
// any point of its writing, result paths that name one file twice, devices
// and pipes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "grovelink.h"
#include "metafile_codes.h"
#include "result_files.h"
#include "run_call.h"
#include "staged_name.h"
#include "temp_folder.h"

#if defined(__linux__)
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace grovelink {
namespace {

namespace fs = std::filesystem;
using testsupport::InFolder;
using testsupport::make_link;
using testsupport::names_in;
using testsupport::TempFolder;

const char* const result_names[] = {"memb.txt", "sched.txt", "dend.txt", "top.txt"};

// Single linkage over 3000 points on a line, each result file larger than
// one write of the writer (the dendrogram of 1500 top-level clusters, about
// 150 KB), so that a call stopped before its last write leaves staged files
// cut short.
std::string large_job_data() {
    std::string data;
    for (int i = 0; i < 3000; ++i) data += std::to_string((i * 7919) % 10007) + "\n";
    return data;
}

std::string metafile_with(const std::string (&paths)[4], std::int32_t rows, std::int32_t clusters, std::int32_t top) {
    grovelink_test::MetafileCodes codes;
    codes.row_count = rows;
    codes.cluster_count = clusters;
    codes.top_count = top;
    std::string text = "data.txt\n";
    for (const std::string& path : paths) text += path + "\n";
    for (const std::int32_t value : codes.in_order()) text += std::to_string(value) + "\n";
    return text;
}

const std::string default_paths[4] = {"memb.txt", "sched.txt", "dend.txt", "top.txt"};

#if defined(__linux__)
// Whether `name` is a staged file's name for one of the result files.
bool is_staged_name(const std::string& name) {
    return std::any_of(std::begin(result_names), std::end(result_names),
                       [&name](const char* result) { return testsupport::is_staged_name(name, result); });
}

// Where a call is stopped: a point of the writing, and for the moves, how
// many files were moved by then.
struct StopAt {
    const char* what;
    common::WritePoint point;
    std::size_t moved;
};

TEST(ResultFilesOfACall, AKilledCallLeavesEachFileAsItWasOrWholeAndNew) {
    const std::string data = large_job_data();
    const std::string metafile = metafile_with(default_paths, 3000, 2, 1500);
    // The files a whole call writes.
    std::vector<std::string> whole;
    {
        TempFolder folder;
        InFolder here(folder.path());
        folder.write("job.meta", metafile);
        folder.write("data.txt", data);
        ASSERT_EQ(main1("job.meta"), 0);
        for (const char* name : result_names) whole.push_back(folder.read(name));
        ASSERT_GT(whole[2].size(), std::size_t{1} << 16);
    }
    const StopAt stops[] = {
        {"every file staged, nothing written", common::WritePoint::staged, 0},
        {"in the middle of the writing", common::WritePoint::written, 0},
        {"every file on its disk, none moved", common::WritePoint::synced, 0},
        {"between the first and the second move", common::WritePoint::moved, 1},
        {"between the second and the third move", common::WritePoint::moved, 2},
        {"between the third and the fourth move", common::WritePoint::moved, 3},
        {"after the last move", common::WritePoint::moved, 4},
    };
    for (const StopAt& stop : stops) {
        TempFolder folder;
        InFolder here(folder.path());
        folder.write("job.meta", metafile);
        folder.write("data.txt", data);
        // The top-cluster file does not exist before the call.
        for (int i = 0; i < 3; ++i) folder.write(result_names[i], std::string("earlier ") + result_names[i] + "\n");

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const auto kill_here = [&stop](common::WritePoint point, std::size_t moved) {
                if (point == stop.point && moved == stop.moved) std::raise(SIGKILL);
            };
            run_call_watched("job.meta", CallOptions{SearchMode::fast, 1}, kill_here);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << stop.what << ": the call was not stopped";

        for (int i = 0; i < 4; ++i) {
            // The files move in the order of the metafile's lines.
            const bool moved = stop.point == common::WritePoint::moved && static_cast<std::size_t>(i) < stop.moved;
            if (moved) {
                EXPECT_EQ(folder.read(result_names[i]), whole[static_cast<std::size_t>(i)])
                    << stop.what << ": " << result_names[i];
            } else if (i < 3) {
                EXPECT_EQ(folder.read(result_names[i]), std::string("earlier ") + result_names[i] + "\n")
                    << stop.what << ": " << result_names[i];
            } else {
                EXPECT_FALSE(folder.exists(result_names[i])) << stop.what << ": " << result_names[i];
            }
        }
        // What else is left is staged files, under their names alone.
        std::size_t staged = 0;
        for (const std::string& name : names_in(folder.path())) {
            if (name == "job.meta" || name == "data.txt" ||
                std::find(std::begin(result_names), std::end(result_names), name) != std::end(result_names)) {
                continue;
            }
            EXPECT_TRUE(is_staged_name(name)) << stop.what << ": " << name << " left behind";
            ++staged;
        }
        const std::size_t not_moved = stop.point == common::WritePoint::moved ? 4 - stop.moved : 4;
        EXPECT_EQ(staged, not_moved) << stop.what;
    }
}
#endif

TEST(ResultFilesOfACall, OneFileNamedForTwoResultsIsRefusedBeforeAnythingIsTouched) {
    // out.txt holds an earlier result, other.txt is a link to it where the
    // row makes one; the other result paths name files that do not exist.
    struct Case {
        const char* what;
        std::string paths[4];
        const char* link;
    };
    const Case cases[] = {
        {"membership and dendrogram the same path", {"out.txt", "sched.txt", "out.txt", "top.txt"}, nullptr},
        {"another spelling", {"memb.txt", "out.txt", "./out.txt", "top.txt"}, nullptr},
        {"a name where no file is yet, twice", {"memb.txt", "new.txt", "dend.txt", "new.txt"}, nullptr},
        {"a hard link", {"out.txt", "sched.txt", "dend.txt", "other.txt"}, "hard"},
        {"a symbolic link", {"memb.txt", "other.txt", "dend.txt", "out.txt"}, "symbolic"},
    };
    std::string not_made;
    for (const Case& c : cases) {
        TempFolder folder;
        InFolder here(folder.path());
        folder.write("job.meta", metafile_with(c.paths, 300, 2, 2));
        folder.write("data.txt", large_job_data());
        folder.write("out.txt", "earlier result\n");
        if (c.link && !make_link(c.link, "out.txt", "other.txt")) {
            not_made += std::string("; ") + c.what;
            continue;
        }
        const std::vector<std::string> before = names_in(folder.path());
        EXPECT_EQ(main1("job.meta"), -1) << c.what;
        EXPECT_EQ(folder.read("out.txt"), "earlier result\n") << c.what;
        EXPECT_EQ(names_in(folder.path()), before) << c.what << ": a file was made";
    }
    if (!not_made.empty()) GTEST_SKIP() << "links that cannot be made here, not tested" << not_made;
}

TEST(ResultFilesOfACall, TheNullDeviceMayStandForSeveralResults) {
#ifdef _WIN32
    const std::string null_device = "NUL";
#else
    const std::string null_device = "/dev/null";
#endif
    TempFolder folder;
    InFolder here(folder.path());
    const std::string paths[4] = {null_device, "sched.txt", null_device, null_device};
    folder.write("job.meta", metafile_with(paths, 3, 2, 3));
    folder.write("data.txt", "0 10 1");
    EXPECT_EQ(main1("job.meta"), 0);
    EXPECT_EQ(folder.read_text("sched.txt"), "1  1  3  1.000000\n2  1  2  9.000000\n1\n3\n2\n");
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"data.txt", "job.meta", "sched.txt"}));
}

#if defined(__linux__)
TEST(ResultFilesOfACall, APipeWaitsForItsReaderWhoGetsTheWholeFile) {
    // 300 objects fit in what a pipe holds, 2000 do not: either way the
    // call waits for a reader, and the reader gets the bytes a regular file
    // would hold.
    for (const std::int32_t rows : {300, 2000}) {
        TempFolder folder;
        InFolder here(folder.path());
        folder.write("data.txt", large_job_data());
        folder.write("job.meta", metafile_with(default_paths, rows, 2, 20));
        ASSERT_EQ(main1("job.meta"), 0);
        const std::string expected = folder.read("sched.txt");

        ASSERT_EQ(mkfifo("pipe", 0600), 0);
        const std::string with_pipe[4] = {"memb.txt", "pipe", "dend.txt", "top.txt"};
        folder.write("job.meta", metafile_with(with_pipe, rows, 2, 20));
        std::atomic<bool> returned{false};
        int status = 1;
        std::thread call([&] {
            status = main1("job.meta");
            returned = true;
        });
        // Nobody reads yet: the call must still be waiting a while later.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(returned) << rows << ": the call did not wait for a reader";
        const std::string read = testsupport::read_bytes("pipe");
        call.join();
        EXPECT_EQ(status, 0) << rows;
        EXPECT_EQ(read, expected) << rows;
    }
}
#endif

}  // namespace
}  // namespace grovelink

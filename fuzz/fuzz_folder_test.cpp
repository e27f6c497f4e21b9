// The guard that keeps fuzzed paths inside the private folder, and the
// two-call check: both run before any fuzzing (scripts/fuzz), since the
// targets run as root.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fuzz_folder.h"

namespace {

// One metafile, the read length the guard cuts it by, and whether every read should pass; `what`
// names the case when it fails.
struct GuardCase {
    const char* what;
    std::string metafile;
    std::size_t read_limit;
    bool inside;
};

class PathGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(PathGuard, TellsWhetherEveryReadStaysInside) {
    const GuardCase& c = GetParam();
    EXPECT_EQ(fuzzing::paths_stay_inside(c.metafile, c.read_limit), c.inside) << c.what;
}

// With a read limit of 259, the line long_name + "a/etc/x" is cut after 258 + 1 characters, so the
// next read starts with "/etc/x" and is refused. With 289, the whole 266-character line is one
// read. CR LF counts as one character, so long_name + "\r\n" also fills exactly 259.
const std::string long_name(258, 'a');

INSTANTIATE_TEST_SUITE_P(
    Reads, PathGuard,
    ::testing::Values(
        GuardCase{"plain names", "data.txt\nmemb.txt\n0\n", 259, true},
        GuardCase{"a subfolder", "sub/data.txt\n", 259, true},
        GuardCase{"an absolute path on a later line", "data.txt\n/etc/passwd\n", 259, false},
        GuardCase{"a backslash root", "\\\\server\\share\\x\n", 259, false},
        GuardCase{"a drive letter", "c:x.txt\n", 289, false},
        GuardCase{"a parent folder", "a/../../b\n", 259, false},
        GuardCase{"a parent folder alone, last line", "..", 259, false},
        GuardCase{"an absolute path after CR LF", "x\r\n/etc/x\r\n", 259, false},
        GuardCase{"text after a NUL is no path", std::string("ok.txt\0/etc/x\n", 14), 259, true},
        GuardCase{"a line spilling into a read that starts with /", long_name + "a/etc/x\n", 259, false},
        GuardCase{"the same line read whole", long_name + "a/etc/x\n", 289, true},
        GuardCase{"a full line ended by CR LF, then an absolute path", long_name + "\r\n/x\n", 259, false},
        GuardCase{"an empty metafile", "", 259, true}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return "case" + std::to_string(info.index); });

// The count lives on across both calls of `run_twice`: the first call writes 1 and the second 2,
// so the folder differs.
int calls = 0;

// A library that leaves a file telling how often it was called.
int counting_main1(const char*) {
    // A relative name: `run_twice` makes the private folder current while main1 runs.
    std::FILE* file = std::fopen("calls.txt", "w");
    std::fprintf(file, "%d", ++calls);
    std::fclose(file);
    return 0;
}

TEST(RunTwice, StopsWhenTheSecondCallLeavesOtherFiles) {
    fuzzing::make_private_folder("fuzz-folder-test");
    // The expected text is part of the message `stop` prints to stderr before it aborts.
    EXPECT_DEATH(fuzzing::run_twice({{"job.meta", "x"}}, counting_main1), "left other files");
}

}  // namespace

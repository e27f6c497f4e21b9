// Whole calls of main1 with real files in a temporary folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "grovelink.h"
#include "metafile_codes.h"
#include "temp_folder.h"
#include "worked_example.h"

#if defined(__linux__)
#include <linux/fs.h>
#endif

namespace {

using testsupport::InFolder;
using testsupport::TempFolder;
using testsupport::worked_example;

using Settings = grovelink_test::MetafileCodes;

std::string metafile_for(const Settings& s) {
    std::string text = "data.txt\nmemb.txt\nsched.txt\ndend.txt\ntop.txt\n";
    for (const std::int32_t value : s.in_order()) text += std::to_string(value) + "\n";
    return text;
}

struct Outcome {
    int returned = 0;
    std::string schedule, membership, top_clusters, dendrogram;
};

// Runs one job in a fresh folder; points on a line are given as data.
Outcome run_job(const std::string& metafile, const std::string& data) {
    TempFolder folder;
    InFolder here(folder.path());
    folder.write("job.meta", metafile);
    folder.write("data.txt", data);
    Outcome outcome;
    outcome.returned = main1("job.meta");
    outcome.schedule = folder.read_text("sched.txt");
    outcome.membership = folder.read_text("memb.txt");
    outcome.top_clusters = folder.read_text("top.txt");
    outcome.dendrogram = folder.read_text("dend.txt");
    return outcome;
}

Outcome run_job(const Settings& settings, const std::string& data) { return run_job(metafile_for(settings), data); }

const std::string& worked_schedule() { return worked_example().expected_file("sched.txt"); }

Settings single_linkage_on_a_line(std::int32_t n) {
    Settings s;
    s.row_count = n;
    return s;
}

// The worked example as its case states it, through main1 in this process.
TEST(Run, WorkedExampleOfThreeObjects) {
    TempFolder folder;
    InFolder here(folder.path());
    for (const auto& [name, bytes] : worked_example().inputs) folder.write(name, bytes);
    EXPECT_EQ(main1("job.meta"), worked_example().returns);
    for (const auto& [name, bytes] : worked_example().expected) EXPECT_EQ(folder.read_text(name), bytes) << name;
}

// Rows of no columns are all at distance 0. Enough of them that single
// linkage measures the rows in several parts, each from its own offset.
TEST(Run, ManyRowsWithoutColumnsMergeAtZero) {
    Settings s = single_linkage_on_a_line(9000);
    s.column_count = 0;
    const Outcome o = run_job(s, "");
    EXPECT_EQ(o.returned, 0);
    std::size_t lines = 0;
    for (std::size_t start = 0; start < o.schedule.size(); ++lines) {
        const std::size_t end = o.schedule.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(o.schedule.substr(start, end - start).ends_with("  0.000000")) << o.schedule.substr(start, end - start);
        start = end + 1;
    }
    EXPECT_EQ(lines, 8999u);
}

TEST(Run, EqualValuesTakeTheFirstPairInSearchOrder) {
    Settings s = single_linkage_on_a_line(4);
    s.cluster_count = 2;
    s.top_count = 2;
    const Outcome o = run_job(s, "0 1 5 6");
    EXPECT_EQ(o.schedule, "1  1  2  1.000000\n2  3  4  1.000000\n3  1  3  4.000000\n1\n2\n");
    EXPECT_EQ(o.membership, "1\n1\n2\n2\n");
    EXPECT_EQ(o.top_clusters, "1  1\n1  2\n2  3\n2  4\n");
    EXPECT_EQ(o.dendrogram, "1.000000 0.000000\n1.000000 4.000000\n2.000000 4.000000\n2.000000 0.000000\n\n");
}

// Five points on a line; single linkage merges (1,2) at 1, (3,4) at 1,
// then {3,4} with 5 at 2, then the two groups at 4.
const char five_points[] = "0 1 5 6 8";
const char five_merges[] = "1  1  2  1.000000\n2  3  4  1.000000\n3  3  5  2.000000\n4  1  3  4.000000\n";

TEST(Run, TopCountAtAndBeyondItsEdges) {
    struct Case {
        std::int32_t top_count;
        const char* leaf_lines;
        const char* top_clusters;
        const char* dendrogram;
    };
    const Case cases[] = {
        {5, "1\n2\n3\n4\n5\n", "1  1\n2  2\n3  3\n4  4\n5  5\n",
         "1.000000 0.000000\n1.000000 1.000000\n2.000000 1.000000\n2.000000 0.000000\n\n"
         "3.000000 0.000000\n3.000000 1.000000\n4.000000 1.000000\n4.000000 0.000000\n\n"
         "3.500000 1.000000\n3.500000 2.000000\n5.000000 2.000000\n5.000000 0.000000\n\n"
         "1.500000 1.000000\n1.500000 4.000000\n4.250000 4.000000\n4.250000 2.000000\n\n"},
        // Beyond the number of objects: every merge is mirrored as at top_count
        // = n, but exactly top_count clusters never exist, so no top-cluster file.
        {9, "1\n2\n3\n4\n5\n", "",
         "1.000000 0.000000\n1.000000 1.000000\n2.000000 1.000000\n2.000000 0.000000\n\n"
         "3.000000 0.000000\n3.000000 1.000000\n4.000000 1.000000\n4.000000 0.000000\n\n"
         "3.500000 1.000000\n3.500000 2.000000\n5.000000 2.000000\n5.000000 0.000000\n\n"
         "1.500000 1.000000\n1.500000 4.000000\n4.250000 4.000000\n4.250000 2.000000\n\n"},
        {3, "1\n2\n3\n", "1  1\n1  2\n2  3\n2  4\n3  5\n",
         "2.000000 0.000000\n2.000000 2.000000\n3.000000 2.000000\n3.000000 0.000000\n\n"
         "1.000000 0.000000\n1.000000 4.000000\n2.500000 4.000000\n2.500000 2.000000\n\n"},
        {2, "1\n2\n", "1  1\n1  2\n2  3\n2  4\n2  5\n",
         "1.000000 0.000000\n1.000000 4.000000\n2.000000 4.000000\n2.000000 0.000000\n\n"},
        {1, "1\n", "", ""},
        {0, "", "", ""},
        {-4, "", "", ""},
    };
    for (const Case& c : cases) {
        Settings s = single_linkage_on_a_line(5);
        s.top_count = c.top_count;
        const Outcome o = run_job(s, five_points);
        EXPECT_EQ(o.returned, 0);
        EXPECT_EQ(o.schedule, std::string(five_merges) + c.leaf_lines) << "top_count " << c.top_count;
        EXPECT_EQ(o.top_clusters, c.top_clusters) << "top_count " << c.top_count;
        EXPECT_EQ(o.dendrogram, c.dendrogram) << "top_count " << c.top_count;
    }
}

TEST(Run, ClusterCountAtAndBeyondItsEdges) {
    struct Case {
        std::int32_t cluster_count;
        const char* membership;
    };
    const Case cases[] = {
        {4, "1\n1\n2\n3\n4\n"}, {3, "1\n1\n2\n2\n3\n"}, {2, "1\n1\n2\n2\n2\n"},
        {1, "1\n1\n1\n1\n1\n"}, {5, ""},                {0, ""},
        {-1, ""},               {2147483647, ""},
    };
    for (const Case& c : cases) {
        Settings s = single_linkage_on_a_line(5);
        s.cluster_count = c.cluster_count;
        EXPECT_EQ(run_job(s, five_points).membership, c.membership) << "cluster_count " << c.cluster_count;
    }
}

TEST(Run, OneObjectOrNone) {
    Settings one = single_linkage_on_a_line(1);
    one.top_count = 1;
    one.cluster_count = 1;
    const Outcome o = run_job(one, "7");
    EXPECT_EQ(o.returned, 0);
    EXPECT_EQ(o.schedule, "1\n");
    EXPECT_EQ(o.membership, "");
    EXPECT_EQ(o.top_clusters, "");
    EXPECT_EQ(o.dendrogram, "");

    Settings none = single_linkage_on_a_line(0);
    none.top_count = 1;
    const Outcome empty = run_job(none, "");
    EXPECT_EQ(empty.returned, 0);
    EXPECT_EQ(empty.schedule, "");  // no object, so no leaf either
}

TEST(Run, EveryMethodOnOneJob) {
    // Objects at 0, 1, 3 and 7 on a line.
    struct Case {
        std::int32_t method;
        const char* schedule;
    };
    const Case cases[] = {
        {0, "1  1  2  1.000000\n2  1  3  2.000000\n3  1  4  4.000000\n"},
        {1, "1  1  2  1.000000\n2  1  3  3.000000\n3  1  4  7.000000\n"},
        {2, "1  1  2  1.000000\n2  1  3  2.000000\n3  1  4  3.833333\n"},
        {3, "1  1  2  1.000000\n2  1  3  2.500000\n3  1  4  5.666667\n"},
        // {1,2} with 3 and {3} with {4} tie at 2: the lower position wins.
        {4, "1  1  2  0.500000\n2  1  3  2.000000\n3  1  4  5.750000\n"},
    };
    for (const Case& c : cases) {
        Settings s = single_linkage_on_a_line(4);
        s.method = c.method;
        EXPECT_EQ(run_job(s, "0 1 3 7").schedule, c.schedule) << "method " << c.method;
    }
}

TEST(Run, NoPairBelowTheLargestDoubleStillMerges) {
    // Raw values so large that every squared difference overflows to +inf.
    // Complete linkage scores every pair +inf and merges the first pair in
    // search order at +inf; single linkage finds nothing below its starting
    // value and merges the first pair at the largest double.
    Settings s = single_linkage_on_a_line(3);
    s.measure = 1;
    s.top_count = 3;
    s.method = 1;
    EXPECT_EQ(run_job(s, "-1e300 1e300 3e300").schedule, "1  1  2  inf\n2  1  3  inf\n1\n2\n3\n");
    s.method = 0;
    const std::string schedule = run_job(s, "-1e300 1e300 3e300").schedule;
    const std::string largest =
        "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955863276687817154045895"
        "35143824642343213268894641827684675467035375169860499105765512820762454900903893289440758685084551339423045832"
        "36903222948165808559332123348274797826204144723168738177180919299881250404026184124858368.000000";
    EXPECT_EQ(schedule, "1  1  2  " + largest + "\n2  1  3  " + largest + "\n1\n2\n3\n");
}

TEST(Run, ANaNMergeDistanceIsWrittenWithItsSign) {
    // Distances near the largest double, of both signs: the last merge's
    // average within groups adds a within part that has overflowed to +inf
    // and one that has overflowed to -inf. The NaN that x86 arithmetic makes
    // of that has its sign bit set, and is written "-nan", merge line and
    // dendrogram heights alike.
    Settings s;
    s.input_kind = 2;
    s.row_count = 7;
    s.column_count = 7;
    s.method = 2;
    s.cluster_count = 2;
    s.top_count = 2;
    const Outcome o = run_job(s,
                              "0 0 0 0 0 0 0\n"
                              "1.7e308 0 0 0 0 0 0\n"
                              "-9e307 -9e307 0 0 0 0 0\n"
                              "1 -9e307 1.7e308 0 0 0 0\n"
                              "1.7e308 -1 -1.7e308 9e307 0 0 0\n"
                              "1.7e308 1 -1.7e308 -1 -9e307 0 0\n"
                              "-1 -1.7e308 -9e307 9e307 -1 1.7e308 0\n");
    EXPECT_EQ(o.returned, 0);
    EXPECT_EQ(o.schedule,
              "1  1  3  -inf\n2  1  5  -inf\n3  1  6  -inf\n4  2  4  -inf\n5  2  7  -inf\n6  1  2  -nan\n1\n2\n");
    EXPECT_EQ(o.dendrogram, "1.000000 0.000000\n1.000000 -nan\n2.000000 -nan\n2.000000 0.000000\n\n");
}

TEST(Run, SimilarityMeasuresWithoutColumns) {
    for (std::int32_t measure : {2, 3}) {
        Settings s = single_linkage_on_a_line(3);
        s.column_count = 0;
        s.measure = measure;
        EXPECT_EQ(run_job(s, "").schedule, "1  1  2  0.000000\n2  1  3  0.000000\n") << measure;
    }
}

TEST(Run, RefusedJobsLeaveEveryResultFileAsItWas) {
    struct Case {
        const char* what;
        std::string metafile;
        std::string data;
        int returned;
    };
    const std::string paths = "data.txt\nmemb.txt\nsched.txt\ndend.txt\ntop.txt\n";
    const auto job = [&paths](const char* integers) { return paths + integers; };
    const Case cases[] = {
        {"metafile ends early", job("0\n3\n1\n0\n0\n2\n"), "1 2 3", -1},
        {"empty metafile", "", "1 2 3", -1},
        {"no data file", "missing.txt\nmemb.txt\nsched.txt\ndend.txt\ntop.txt\n0\n3\n1\n0\n0\n2\n3\n", "", -1},
        {"too few numbers", job("0\n3\n1\n0\n0\n2\n3\n"), "1 2", -1},
        {"text for a number", job("0\n3\n1\n0\n0\n2\n3\n"), "1 two 3", -1},
        {"infinite number", job("0\n3\n1\n0\n0\n2\n3\n"), "1 inf 3", -1},
        {"negative row_count", job("0\n-1\n1\n0\n0\n2\n3\n"), "1 2 3", -1},
        {"negative column_count", job("0\n3\n-2147483648\n0\n0\n2\n3\n"), "1 2 3", -1},
        {"matrix not square", job("2\n2\n3\n0\n0\n2\n3\n"), "0 1 2 3 4 5", -1},
        {"row_count 2000000000", job("0\n2000000000\n1\n0\n0\n2\n3\n"), "1 2 3", -1},
        {"counts beyond 32 bits", job("0\n99999999999\n99999999999\n0\n0\n2\n3\n"), "1 2 3", -1},
        {"method 5", job("0\n3\n1\n0\n5\n2\n3\n"), "1 2 3", 0},
        {"method 6", job("0\n3\n1\n0\n6\n2\n3\n"), "1 2 3", 0},
        {"method -1", job("0\n3\n1\n0\n-1\n2\n3\n"), "1 2 3", 0},
        {"method 5 with bad data", job("0\n3\n1\n0\n5\n2\n3\n"), "1 2", -1},
    };
    const char* const outputs[] = {"memb.txt", "sched.txt", "dend.txt", "top.txt"};
    for (const Case& c : cases) {
        TempFolder folder;
        InFolder here(folder.path());
        folder.write("job.meta", c.metafile);
        folder.write("data.txt", c.data);
        for (const char* name : outputs) folder.write(name, "earlier result\n");
        EXPECT_EQ(main1("job.meta"), c.returned) << c.what;
        for (const char* name : outputs) EXPECT_EQ(folder.read(name), "earlier result\n") << c.what << ": " << name;
    }
}

TEST(Run, MissingMetafileCreatesNothing) {
    TempFolder folder;
    InFolder here(folder.path());
    testing::internal::CaptureStdout();
    EXPECT_EQ(main1("job.meta"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error reading metafile\n");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_EQ(main1(nullptr), -1);
}

TEST(Run, AResultFileThatCannotBeOpenedLeavesEveryResultFileAsItWas) {
    // The membership and dendrogram files hold earlier results; the schedule
    // and top-cluster files do not exist. Each row puts one result path that
    // cannot be opened in one place of the metafile.
    struct Case {
        const char* what;
        const char* paths;  // metafile lines 2 to 5
    };
    const Case cases[] = {
        {"membership in a missing folder", "no-folder/memb.txt\nsched.txt\ndend.txt\ntop.txt\n"},
        {"schedule in a missing folder", "memb.txt\nno-folder/sched.txt\ndend.txt\ntop.txt\n"},
        {"dendrogram is a folder", "memb.txt\nsched.txt\na-folder\ntop.txt\n"},
        {"top-cluster in a missing folder", "memb.txt\nsched.txt\ndend.txt\nno-folder/top.txt\n"},
        {"top-cluster below a file", "memb.txt\nsched.txt\ndend.txt\ndend.txt/top.txt\n"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        InFolder here(folder.path());
        folder.write("job.meta", std::string("data.txt\n") + c.paths + "0\n3\n1\n0\n0\n2\n3\n");
        folder.write("data.txt", "0 10 1");
        folder.write("memb.txt", "earlier membership\n");
        folder.write("dend.txt", "earlier dendrogram\n");
        std::filesystem::create_directory("a-folder");
        EXPECT_EQ(main1("job.meta"), -1) << c.what;
        EXPECT_EQ(folder.read("memb.txt"), "earlier membership\n") << c.what;
        EXPECT_EQ(folder.read("dend.txt"), "earlier dendrogram\n") << c.what;
        EXPECT_FALSE(folder.exists("sched.txt")) << c.what << ": an empty schedule file is left behind";
        EXPECT_FALSE(folder.exists("top.txt")) << c.what << ": an empty top-cluster file is left behind";
        EXPECT_FALSE(folder.exists("no-folder")) << c.what;
    }
}

#if defined(__linux__)
// A file made append-only for the life of the object, so that its folder
// can be removed afterwards.
class AppendOnly {
public:
    explicit AppendOnly(std::filesystem::path path)
        : path_(std::move(path)), set_(testsupport::set_inode_flag(path_, FS_APPEND_FL, true)) {}
    ~AppendOnly() {
        if (set_) testsupport::set_inode_flag(path_, FS_APPEND_FL, false);
    }
    AppendOnly(const AppendOnly&) = delete;
    AppendOnly& operator=(const AppendOnly&) = delete;
    bool set() const { return set_; }

private:
    std::filesystem::path path_;
    bool set_;
};
#endif

TEST(Run, AnAppendOnlyResultFileLeavesEveryResultFileAsItWas) {
#if !defined(__linux__)
    GTEST_SKIP() << "append-only files exist on Linux only";
#else
    // Such a file opens for appending only, and cannot be emptied: it is
    // refused when the result files are opened, before any is emptied.
    const char* const outputs[] = {"memb.txt", "sched.txt", "dend.txt", "top.txt"};
    for (const char* append_only : outputs) {
        TempFolder folder;
        InFolder here(folder.path());
        folder.write("job.meta", metafile_for(single_linkage_on_a_line(3)));
        folder.write("data.txt", "0 10 1");
        for (const char* name : outputs) folder.write(name, std::string("earlier ") + name + "\n");
        const AppendOnly flag(folder / append_only);
        if (!flag.set()) {
            GTEST_SKIP() << "no file can be made append-only here (root with CAP_LINUX_IMMUTABLE, on a file system "
                            "with the flag, can): this case is not tested";
        }
        EXPECT_EQ(main1("job.meta"), -1) << append_only;
        for (const char* name : outputs) {
            EXPECT_EQ(folder.read(name), std::string("earlier ") + name + "\n") << append_only << " append-only";
        }
    }
#endif
}

TEST(Run, AResultPathThatIsALinkWritesTheFileItLeadsTo) {
    // As opening for writing does, a link is followed: to the file it leads
    // to, or, where no file is, to a file created there. The link itself
    // stays a link.
    for (const bool target_exists : {true, false}) {
        TempFolder folder;
        InFolder here(folder.path());
        folder.write("job.meta", worked_example().input("job.meta"));
        folder.write("data.txt", "0 10 1");
        if (target_exists) folder.write("schedule-kept-elsewhere.txt", "earlier schedule\n");
        std::error_code error;
        std::filesystem::create_symlink("schedule-kept-elsewhere.txt", "sched.txt", error);
        if (error) GTEST_SKIP() << "no symbolic link can be made here: " << error.message();
        EXPECT_EQ(main1("job.meta"), 0) << target_exists;
        EXPECT_TRUE(std::filesystem::is_symlink("sched.txt")) << target_exists;
        EXPECT_EQ(folder.read_text("schedule-kept-elsewhere.txt"), worked_schedule()) << target_exists;
    }
}

TEST(Run, ARefusedJobRemovesWhatALinkToNothingLedItToCreateAndKeepsTheLink) {
    // The membership and dendrogram files hold earlier results, the schedule
    // and top-cluster files do not exist; each row puts a symbolic link to
    // a file that does not exist in one place, and the top-cluster path
    // names a folder, which refuses the job once the files before it are
    // open. The file created where the link led is removed again; the link,
    // the earlier results and the names that did not exist are as they were.
    const char* const paths[] = {"memb.txt", "sched.txt", "dend.txt"};
    for (int linked = 0; linked < 3; ++linked) {
        TempFolder folder;
        InFolder here(folder.path());
        std::string metafile = "data.txt\n";
        for (int i = 0; i < 3; ++i) metafile += std::string(i == linked ? "link.txt" : paths[i]) + "\n";
        folder.write("job.meta", metafile + "a-folder\n0\n3\n1\n0\n0\n2\n3\n");
        folder.write("data.txt", "0 10 1");
        folder.write("memb.txt", "earlier membership\n");
        folder.write("dend.txt", "earlier dendrogram\n");
        std::filesystem::create_directory("a-folder");
        std::error_code error;
        std::filesystem::create_symlink("target.txt", "link.txt", error);
        if (error) GTEST_SKIP() << "no symbolic link can be made here: " << error.message();

        EXPECT_EQ(main1("job.meta"), -1) << paths[linked];
        EXPECT_TRUE(std::filesystem::is_symlink("link.txt")) << paths[linked];
        EXPECT_EQ(std::filesystem::read_symlink("link.txt"), "target.txt") << paths[linked];
        EXPECT_FALSE(folder.exists("target.txt")) << paths[linked] << ": the file the link led to is left behind";
        if (linked != 0) {
            EXPECT_EQ(folder.read("memb.txt"), "earlier membership\n") << paths[linked];
        }
        if (linked != 2) {
            EXPECT_EQ(folder.read("dend.txt"), "earlier dendrogram\n") << paths[linked];
        }
        EXPECT_FALSE(folder.exists("sched.txt")) << paths[linked] << ": a created file is left behind";
        EXPECT_TRUE(std::filesystem::is_directory("a-folder")) << paths[linked];
    }
}

// The worked example's job on three objects at 0, 10 and 1, as `data`
// spells them.
Outcome run_worked_example(const std::string& data) { return run_job(worked_example().input("job.meta"), data); }

TEST(Run, DataNumbersOfAnyLength) {
    const std::string zeros(5000, '0');
    const std::string beyond_a_read(70000, '0');
    const std::string cases[] = {
        zeros + "0 " + zeros + "10 " + zeros + "1",
        "0.0 10." + beyond_a_read + " 1",
        "0e-" + beyond_a_read + "5 0." + zeros + "1e5002 " + "1" + beyond_a_read + "e-70000",
        // The middle number starts just before the end of the first read and
        // runs on into the next.
        "0" + std::string(65530, ' ') + "1.0000000000000e+0001 1",
    };
    for (const std::string& data : cases) {
        const Outcome o = run_worked_example(data);
        EXPECT_EQ(o.returned, 0) << data.substr(0, 40);
        EXPECT_EQ(o.schedule, worked_schedule()) << data.substr(0, 40);
    }
}

// A job is refused where a number is needed and none can be read, also
// right behind a long number.
TEST(Run, NoNumberWhereOneIsNeededAfterALongOneIsRefused) {
    const std::string zeros(5000, '0');
    const std::string beyond_a_read(70000, '0');
    const std::string cases[] = {
        "0 " + zeros + "10x 1",
        "0 " + beyond_a_read + "10.5.x 1",
        "0 x" + beyond_a_read + " 1",
        "0 10" + beyond_a_read + "e 1",
        "0 " + beyond_a_read + "1e999 1",
    };
    const char* const outputs[] = {"memb.txt", "sched.txt", "dend.txt", "top.txt"};
    for (const std::string& data : cases) {
        TempFolder folder;
        InFolder here(folder.path());
        Settings s = single_linkage_on_a_line(3);
        folder.write("job.meta", metafile_for(s));
        folder.write("data.txt", data);
        for (const char* name : outputs) folder.write(name, "earlier result\n");
        EXPECT_EQ(main1("job.meta"), -1) << data.substr(0, 40);
        for (const char* name : outputs) EXPECT_EQ(folder.read(name), "earlier result\n") << name;
    }
}

TEST(Run, CtrlZEndsTheDataFileAndTheMetafile) {
    const std::string metafile = worked_example().input("job.meta");
    struct Case {
        const char* what;
        std::string metafile;
        std::string data;
        int returned;
    };
    const Case cases[] = {
        {"data ends with it", metafile, "0\r\n10\r\n1\x1a", 0},
        {"data hides garbage behind it", metafile, "0 10 1\x1a garbage", 0},
        {"data ends a number with it", metafile, "0 10 1\x1a" "5", 0},
        {"data loses a number to it", metafile, "0 10\x1a 1", -1},
        {"metafile ends with it after the last line", metafile.substr(0, metafile.size() - 1) + "\x1a", "0 10 1", 0},
        {"metafile hides garbage behind it", metafile + "\x1a" "garbage\n", "0 10 1", 0},
        {"metafile loses its last line to it", metafile.substr(0, metafile.size() - 2) + "\x1a" "3\n", "0 10 1",
         -1},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        InFolder here(folder.path());
        folder.write("job.meta", c.metafile);
        folder.write("data.txt", c.data);
        EXPECT_EQ(main1("job.meta"), c.returned) << c.what;
        if (c.returned == 0) EXPECT_EQ(folder.read_text("sched.txt"), worked_schedule()) << c.what;
        else EXPECT_FALSE(folder.exists("sched.txt")) << c.what;
    }
}

TEST(Run, ConsecutiveCallsShareNothing) {
    Settings s = single_linkage_on_a_line(3);
    s.cluster_count = 2;
    s.top_count = 3;
    const Outcome first = run_job(s, "0\n10\n1\n");
    run_job(single_linkage_on_a_line(5), five_points);
    const Outcome again = run_job(s, "0\n10\n1\n");
    EXPECT_EQ(first.schedule, again.schedule);
    EXPECT_EQ(first.dendrogram, again.dendrogram);
    EXPECT_EQ(first.membership, again.membership);
}

}  // namespace

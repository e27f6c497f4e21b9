// Whole calls of grovelink's main1 under injected faults: files whose
// reading fails part way, and allocations that fail, each in turn, at every
// point of a call. A failed call returns -1 and leaves every result file as
// it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "grovelink.h"
#include "injected_faults.h"
#include "temp_folder.h"
#include "worked_example.h"

namespace {

using testsupport::InFolder;
using testsupport::TempFolder;

const char* const outputs[] = {"memb.txt", "sched.txt", "dend.txt", "top.txt"};
const std::string earlier = "earlier result\n";

std::string metafile(const char* integers) {
    return std::string("data.txt\nmemb.txt\nsched.txt\ndend.txt\ntop.txt\n") + integers;
}

// The worked example: objects at 0, 10 and 1, single linkage, membership at
// two clusters, three top-level clusters.
const std::string worked_example = testsupport::worked_example().input("job.meta");
const std::string worked_schedule = testsupport::worked_example().expected_file("sched.txt");

void write_earlier_results(const TempFolder& folder) {
    for (const char* name : outputs) folder.write(name, earlier);
}

TEST(ReadFaults, AReadThatFailsRefusesTheJob) {
    if (!faults::read_faults_available()) GTEST_SKIP() << "this C library cannot make a stream fail part way";
    // The data file of a case is padded so that its first read, 65536
    // bytes, ends where the case wants it to.
    const std::string pad_to_first_read(65536 - 8, ' ');
    struct Case {
        const char* what;
        std::string metafile;
        std::string data;
        const char* failing;
        std::size_t good_bytes;
        int returned;
    };
    const Case cases[] = {
        {"metafile, its first read", worked_example, "0 10 1", "job.meta", 0, -1},
        {"metafile, inside line 9", worked_example, "0 10 1", "job.meta", 52, -1},
        {"metafile, the read after its last byte", worked_example, "0 10 1", "job.meta", worked_example.size(), -1},
        {"data, inside its first number", worked_example, "0.5 10 1", "data.txt", 2, -1},
        // The last number runs across byte 65536, where the read fails: the
        // part before it is a number too, and must not pass for it.
        {"data, a number cut at byte 65536", worked_example, "0 10" + pad_to_first_read + "1.0000" + "42", "data.txt",
         65536, -1},
        {"data, the read after its last byte", worked_example, "0 10 1", "data.txt", 6, -1},
        {"data, under a method that starts no run", metafile("0\n3\n1\n0\n5\n2\n3\n"), "0 10 1", "data.txt", 3, -1},
        // Only what the job reads counts: a fault behind the first read,
        // which holds every number the job needs, is never met.
        {"data, far behind the numbers", worked_example, "0 10 1 " + std::string(100000, ' '), "data.txt", 90000, 0},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        InFolder here(folder.path());
        folder.write("job.meta", c.metafile);
        folder.write("data.txt", c.data);
        write_earlier_results(folder);
        faults::fail_reads_after(c.failing, c.good_bytes);
        testing::internal::CaptureStdout();
        const int returned = main1("job.meta");
        const std::string message = testing::internal::GetCapturedStdout();
        faults::clear_read_faults();

        EXPECT_EQ(returned, c.returned) << c.what;
        const bool metafile_fault = std::string(c.failing) == "job.meta";
        EXPECT_EQ(message, metafile_fault ? "Error reading metafile\n" : "") << c.what;
        if (c.returned == 0) {
            EXPECT_EQ(folder.read_text("sched.txt"), worked_schedule) << c.what;
            continue;
        }
        for (const char* name : outputs) EXPECT_EQ(folder.read(name), earlier) << c.what << ": " << name;
    }
}

// Fails each allocation of a call in turn, from the first to the last that
// a call without faults makes. Each call must return -1 and leave every
// result file as it was, or complete with the files of a call without
// faults; the run allocates nothing once the result files are emptied.
void expect_every_failed_allocation_keeps_the_results(const std::string& meta, const std::string& data) {
    TempFolder folder;
    InFolder here(folder.path());
    folder.write("job.meta", meta);
    folder.write("data.txt", data);
    write_earlier_results(folder);
    faults::fail_allocation(0);
    ASSERT_EQ(main1("job.meta"), 0) << data;
    const std::uint64_t allocations = faults::allocations_counted();
    ASSERT_GT(allocations, 0u) << "the allocations of main1 are not counted";
    std::string expected[4];
    for (int i = 0; i < 4; ++i) expected[i] = folder.read(outputs[i]);

    for (std::uint64_t ordinal = 1; ordinal <= allocations; ++ordinal) {
        write_earlier_results(folder);
        faults::fail_allocation(ordinal);
        const int returned = main1("job.meta");
        const std::uint64_t made = faults::allocations_counted();
        faults::fail_allocation(0);
        ASSERT_GE(made, ordinal) << "allocation " << ordinal << " of " << allocations << " was not made; returned " << returned;
        for (int i = 0; i < 4; ++i) {
            const std::string& wanted = returned == 0 ? expected[i] : earlier;
            ASSERT_EQ(folder.read(outputs[i]), wanted)
                << "allocation " << ordinal << " of " << allocations << " failed, main1 returned " << returned
                << ": " << outputs[i] << "\n" << meta;
        }
    }
}

TEST(AllocationFaults, EveryFailedAllocationLeavesTheResultFilesAsTheyWere) {
    if (!faults::allocation_faults_available()) {
        GTEST_SKIP() << "operator new is taken over here (valgrind): allocation faults cannot be injected";
    }
    // One call and one thread, so that the calls allocate alike.
    ASSERT_EQ(setenv("GROVELINK_THREADS", "1", 1), 0);
    const std::string points = "0 1 5 6 8 13 14 20";
    const std::string rows = "0 0 1 0 5 2 6 2 8 1 13 4 14 4 20 0";
    // Each job takes another form of the run; every writer writes.
    struct Job {
        const char* form;
        std::string metafile;
        std::string data;
    };
    const Job jobs[] = {
        {"single linkage over the rows", metafile("0\n8\n2\n0\n0\n3\n4\n"), rows},
        {"single linkage over a matrix", metafile("2\n3\n3\n0\n0\n2\n3\n"), "0 5 9 5 0 4 9 4 0"},
        {"complete linkage", metafile("0\n8\n1\n0\n1\n3\n4\n"), points},
        {"average within, sums as floats", metafile("0\n8\n1\n0\n2\n3\n4\n"), points},
        {"average between, sums as floats", metafile("0\n8\n2\n0\n3\n3\n8\n"), rows},
        {"merged dispersion, sums as floats", metafile("0\n8\n1\n1\n4\n1\n2\n"), points},
        {"average between, sums as doubles", metafile("0\n8\n1\n0\n3\n3\n4\n"),
         "0 1e36 5e36 6e36 8e36 1.3e37 1.4e37 2e37"},
        {"average between, the literal loop (infinite distances)", metafile("0\n4\n1\n1\n3\n2\n4\n"),
         "-1e300 1e300 3e300 0"},
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.form);
        expect_every_failed_allocation_keeps_the_results(job.metafile, job.data);
    }
    unsetenv("GROVELINK_THREADS");
}

// A form whose tables find no room gives way to the next form of the plan:
// complete linkage on raw rows falls from 32-bit keys to 16-bit keys, and
// the call still writes its results.
TEST(AllocationFaults, AFormWithoutRoomGivesWayToTheNext) {
    if (!faults::allocation_faults_available()) {
        GTEST_SKIP() << "operator new is taken over here (valgrind): allocation faults cannot be injected";
    }
    ASSERT_EQ(setenv("GROVELINK_THREADS", "1", 1), 0);
    TempFolder folder;
    InFolder here(folder.path());
    folder.write("job.meta", metafile("0\n8\n1\n0\n1\n3\n4\n"));
    folder.write("data.txt", "0 1 5 6 8 13 14 20");
    faults::fail_allocation(0);
    ASSERT_EQ(main1("job.meta"), 0);
    const std::uint64_t allocations = faults::allocations_counted();
    const std::string schedule = folder.read("sched.txt");
    int completed = 0;
    for (std::uint64_t ordinal = 1; ordinal <= allocations; ++ordinal) {
        write_earlier_results(folder);
        faults::fail_allocation(ordinal);
        const int returned = main1("job.meta");
        faults::fail_allocation(0);
        if (returned != 0) continue;
        ++completed;
        EXPECT_EQ(folder.read("sched.txt"), schedule) << "allocation " << ordinal;
    }
    EXPECT_GT(completed, 0) << "no failed allocation left the call another form";
    unsetenv("GROVELINK_THREADS");
}

}  // namespace

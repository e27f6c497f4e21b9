// Whole calls of netharvest's main1 under injected faults: files whose
// reading fails part way, and allocations that fail, each in turn, at every
// point of a call.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "injected_faults.h"
#include "netharvest.h"
#include "temp_folder.h"
#include "training_run.h"

namespace {

using testsupport::InFolder;
using testsupport::TempFolder;

// A run of three epochs of four records, and the lines of each section.
const std::string job_metafile =
    "3\n4\n3\n2\n0\nresult.txt\nnetwork.txt\nepochs.log\nrecords.txt\nsecond.txt\nthird.txt\n";
using netharvest_test::training_files;
const std::string sections_1_and_2 = "4\n4\n5\n6\n0.100000\n0.200000\n0.300000\n0.400000\n-0.000000\n";
const std::string section_3 = "0.500000\n0.250000\n0.125000\n";
const std::string section_4 = "109\n110\n111\n112\n";
const std::string section_5 = "201\n202\n203\n";
const std::string section_6 = "301\n302\n";
const std::string all_sections = sections_1_and_2 + section_3 + section_4 + section_5 + section_6;

void write_job(const TempFolder& folder, const std::string& metafile,
               const std::map<std::string, std::string>& replaced = {}) {
    folder.write("job.meta", metafile);
    for (const auto& [name, content] : training_files) {
        const auto other = replaced.find(name);
        folder.write(name, other == replaced.end() ? content : other->second);
    }
}

std::optional<std::string> result_of(const TempFolder& folder) {
    if (!folder.exists("result.txt")) return std::nullopt;
    return folder.read("result.txt");
}

// An epoch log of 5000 rows of 14 bytes behind a header of 14 bytes: byte
// 65536, where the first read of 64 KiB ends, falls inside the row number
// of row 4681, so rows 1 to 4680 are read whole before it.
std::string long_epoch_log() {
    std::string log = "EPOCH a b c d\n";
    char row[32];
    for (int number = 1; number <= 5000; ++number) {
        std::snprintf(row, sizeof row, "%04d 0.5 0.25\n", number);
        log += row;
    }
    return log;
}

TEST(ReadFaults, AReadThatFailsEndsTheRunAndLeavesNoResult) {
    if (!faults::read_faults_available()) GTEST_SKIP() << "this C library cannot make a stream fail part way";
    const std::string long_log_job =
        "5000\n4\n3\n2\n0\nresult.txt\nnetwork.txt\nepochs.log\nrecords.txt\nsecond.txt\nthird.txt\n";
    struct Case {
        const char* what;
        std::string metafile;
        std::map<std::string, std::string> replaced;
        const char* failing;
        std::size_t good_bytes;
        int returned;
        std::optional<std::string> result;  // nothing: no result file is created
    };
    const Case cases[] = {
        {"metafile, its first read", job_metafile, {}, "job.meta", 0, -1, std::nullopt},
        {"metafile, inside line 8", job_metafile, {}, "job.meta", job_metafile.find("epochs") + 3, -1, std::nullopt},
        {"metafile, the read after its last byte", job_metafile, {}, "job.meta", job_metafile.size(), -1,
         std::nullopt},
        {"network file", job_metafile, {}, "network.txt", 10, -1, std::nullopt},
        {"epoch log", job_metafile, {}, "epochs.log", 20, -1, std::nullopt},
        {"epoch record file", job_metafile, {}, "records.txt", 30, -1, std::nullopt},
        {"second record file", job_metafile, {}, "second.txt", 5, -1, std::nullopt},
        {"third record file, inside its second record", job_metafile, {}, "third.txt", 20, -1, std::nullopt},
        // The row number cut at byte 65536 would read as a number; the run
        // ends there, after more than a write's worth of lines went out.
        {"epoch log, a number cut at byte 65536", long_log_job, {{"epochs.log", long_epoch_log()}}, "epochs.log",
         65536, -1, std::nullopt},
        // Only what the run reads counts: a fault behind the first read,
        // which holds every record the run takes, is never met.
        {"epoch record file, far behind its records", job_metafile,
         {{"records.txt", training_files.at("records.txt") + std::string(100000, ' ')}}, "records.txt", 90000, 0,
         all_sections},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        InFolder here(folder.path());
        write_job(folder, c.metafile, c.replaced);
        faults::fail_reads_after(c.failing, c.good_bytes);
        const int returned = main1("job.meta");
        faults::clear_read_faults();
        EXPECT_EQ(returned, c.returned) << c.what;
        EXPECT_EQ(result_of(folder), c.result) << c.what;
    }
}

TEST(AllocationFaults, EveryFailedAllocationLeavesTheResultFileAsItWas) {
    if (!faults::allocation_faults_available()) {
        GTEST_SKIP() << "operator new is taken over here (valgrind): allocation faults cannot be injected";
    }
    // Each allocation of a call, from the first to the last that a call
    // without faults makes, fails in turn. Each call must return -1 and
    // leave the result column file as it was, or complete as a call without
    // faults does: all the memory of a run is taken before the result
    // column file is created.
    TempFolder folder;
    InFolder here(folder.path());
    write_job(folder, job_metafile);
    const std::string earlier = "earlier result\n";
    folder.write("result.txt", earlier);
    faults::fail_allocation(0);
    ASSERT_EQ(main1("job.meta"), 0);
    const std::uint64_t allocations = faults::allocations_counted();
    ASSERT_GT(allocations, 0u) << "the allocations of main1 are not counted";
    ASSERT_EQ(folder.read("result.txt"), all_sections);

    for (std::uint64_t ordinal = 1; ordinal <= allocations; ++ordinal) {
        folder.write("result.txt", earlier);
        faults::fail_allocation(ordinal);
        const int returned = main1("job.meta");
        const std::uint64_t made = faults::allocations_counted();
        faults::fail_allocation(0);
        ASSERT_GE(made, ordinal) << "allocation " << ordinal << " of " << allocations << " was not made; returned " << returned;
        ASSERT_EQ(folder.read("result.txt"), returned == 0 ? all_sections : earlier)
            << "allocation " << ordinal << " of " << allocations << " failed, main1 returned " << returned;
    }
}

}  // namespace

/*
 * Tests read_harvest_job, which takes the first five metafile lines as a HarvestJob's four counts
 * and a fifth line it only consumes. It also tests read_job_paths, which then reads the path
 * lines. Both read from one common::MetafileLines, so the path reading continues where the count
 * reading stopped. The third record path is read only when its count is above 0. Fewer than five
 * lines is a fault.
 */
#include "harvest_job.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "temp_folder.h"

namespace netharvest {
namespace {

using testsupport::TempFolder;

TEST(HarvestJobReading, TakesTheFourCountsAndConsumesLineFive) {
    TempFolder folder;
    folder.write("job.meta", "3\n-4\n 7 records\n\nanything at all\nresult.txt\n");
    common::MetafileLines metafile(metafile_read_limit);
    ASSERT_TRUE(metafile.open(folder.text("job.meta")));
    HarvestJob job;
    ASSERT_EQ(read_harvest_job(metafile, job), Status::ok);
    EXPECT_EQ(job.epoch_count, 3);
    EXPECT_EQ(job.records_per_epoch, -4);
    EXPECT_EQ(job.second_record_count, 7);
    EXPECT_EQ(job.third_record_count, 0);
    const JobPaths paths = read_job_paths(metafile, job);
    EXPECT_EQ(paths.result, "result.txt");
    // The network path is absent (nullopt) because the metafile ends after the result line.
    EXPECT_EQ(paths.network, std::nullopt) << "the metafile has ended";
}

TEST(HarvestJobReading, ReadsLineElevenOnlyForAThirdRecordFile) {
    const std::string lines = "r\r\nn\ne\nrec\nsecond\nthird\nafter\n";
    for (const char* third_count : {"0", "-1", "1"}) {
        TempFolder folder;
        folder.write("job.meta", std::string("1\n1\n0\n") + third_count + "\n0\n" + lines);
        common::MetafileLines metafile(metafile_read_limit);
        ASSERT_TRUE(metafile.open(folder.text("job.meta")));
        HarvestJob job;
        ASSERT_EQ(read_harvest_job(metafile, job), Status::ok);
        const JobPaths paths = read_job_paths(metafile, job);
        EXPECT_EQ(paths.result, "r") << "CR LF is one line end";
        EXPECT_EQ(paths.epoch_records, "rec");
        EXPECT_EQ(paths.second_records, "second") << "line 10 is consumed whatever the counts";
        EXPECT_EQ(paths.third_records, job.third_record_count > 0 ? std::optional<std::string>("third") : std::nullopt);
        EXPECT_EQ(metafile.next_read(), job.third_record_count > 0 ? "after\n" : "third\n");
    }
}

TEST(HarvestJobReading, NeedsAllFiveLines) {
    for (const char* content : {"", "1\n2\n3\n", "1\n2\n3\n4\n"}) {
        TempFolder folder;
        folder.write("job.meta", content);
        common::MetafileLines metafile(metafile_read_limit);
        ASSERT_TRUE(metafile.open(folder.text("job.meta")));
        HarvestJob job;
        EXPECT_EQ(read_harvest_job(metafile, job), Status::fault) << content;
    }
}

}  // namespace
}  // namespace netharvest

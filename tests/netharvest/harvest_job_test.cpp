#include "harvest_job.h"

#include <gtest/gtest.h>

#include <string>

#include "scratch_folder.h"

namespace netharvest {
namespace {

using netharvest_test::ScratchFolder;

TEST(HarvestJobReading, TakesTheFourCountsAndConsumesLineFive) {
    ScratchFolder folder;
    folder.write("job.meta", "3\n-4\n 7 records\n\nanything at all\nresult.txt\n");
    common::MetafileLines metafile(metafile_read_limit);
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
        common::MetafileLines metafile(metafile_read_limit);
        ASSERT_TRUE(metafile.open(folder.text("job.meta")));
        HarvestJob job;
        EXPECT_EQ(read_harvest_job(metafile, job), Status::fault) << content;
    }
}

}  // namespace
}  // namespace netharvest

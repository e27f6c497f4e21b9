// The metafile of a run and the settings it gives.
#pragma once

#include <cstdint>
#include <string>

#include "metafile_lines.h"
#include "status.h"

namespace netharvest {

// The counts of lines 1 to 4 of the metafile.
struct HarvestJob {
    std::int32_t epoch_count = 0;
    std::int32_t records_per_epoch = 0;
    std::int32_t second_record_count = 0;
    std::int32_t third_record_count = 0;
};

// One read of a metafile line takes at most this many characters, its line
// end included; the rest of a longer line becomes the next line.
inline constexpr int metafile_read_limit = 289;

// Lines 1 to 5: the four counts, then a line read and ignored. A fault when
// the metafile ends first.
Status read_harvest_job(common::MetafileLines& metafile, HarvestJob& job);

// The next line taken as a path; a fault when the metafile has ended.
Status read_path_line(common::MetafileLines& metafile, std::string& path);

}  // namespace netharvest

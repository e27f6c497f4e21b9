// The metafile of a run and the settings it gives.
#pragma once

#include <cstdint>
#include <optional>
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

// The path lines of the metafile, lines 6 to 11; nothing for a line that the
// metafile does not hold, or that the run does not read.
struct JobPaths {
    std::optional<std::string> result;          // line 6
    std::optional<std::string> network;         // line 7
    std::optional<std::string> epoch_log;       // line 8
    std::optional<std::string> epoch_records;   // line 9
    std::optional<std::string> second_records;  // line 10, consumed whatever the second count holds
    std::optional<std::string> third_records;   // line 11, read only when the third count is positive
};

// Reads the path lines that follow lines 1 to 5, as far as the metafile
// holds them: all before the run creates anything, so that the result path
// can be checked against the inputs first. A metafile line is at most 289
// characters, so these lines lie in the first read of any metafile; reading
// them ahead reads nothing that the run would not read.
JobPaths read_job_paths(common::MetafileLines& metafile, const HarvestJob& job);

// True when the result path names an existing file that the run reads: the
// metafile itself, or an input file that the job's counts make the run
// open. Files are compared by identity, whatever path names them, so that
// a result written over an input is refused before the input is emptied.
bool result_is_an_input(const char* metafile_path, const HarvestJob& job, const JobPaths& paths);

}  // namespace netharvest

// One whole run of netharvest: what main1 does, and the same run with the
// writing of its result column watched.
#pragma once

#include "result_files.h"

namespace netharvest {

// Reads the metafile, harvests the files it names and writes the result
// column file; returns what main1 returns: 0 after a complete run, -1 when
// the run could not be completed.
int run(const char* metafile);

// The same run with `at_write_point` called at each moment of the writing
// of the result column file (common::WritePoint): for tests that stop a run
// there and look at what it leaves.
int run_watched(const char* metafile, const common::WritePointHook& at_write_point);

}  // namespace netharvest

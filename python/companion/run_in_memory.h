// A grovelink job run on numbers in memory, its results taken as arrays
// (companion_run in companion.h).
#pragma once

#include "companion.h"
#include "data_text.h"
#include "input/cluster_job.h"
#include "run/planning.h"

namespace companion {

// Runs `job` on `values` (rows, a matrix read below its diagonal, or
// condensed distances, as `layout` says) as main1 runs the job of a
// metafile whose data file holds them, every merge's value exact, into
// `results`, and with `result_paths` (the four result files, in the order
// of metafile lines 2 to 5) into those files too. 0, -1 when main1 would
// refuse the job or a file cannot be written, -2 when the values do not fit
// the job's input kind and counts.
int run_in_memory(grovelink::ClusterJob job, const double* values, DataLayout layout, const char* const* result_paths,
                  grovelink::CallOptions options, CompanionResults& results);

}  // namespace companion

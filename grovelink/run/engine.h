// The merge loop: from n singletons to one cluster, the closest pair per
// step, with the schedule file and the writers' moments.
#pragma once

#include <cstdint>

#include "input/cluster_job.h"
#include "linkage/clusters.h"
#include "run/planning.h"
#include "input/proximities.h"
#include "output/run_output.h"

namespace grovelink {

// too_large: no search fits in memory beside the data (result files untouched).
enum class RunStatus { ok, too_large, cannot_open_output, write_failed };

// Runs the merge loop for the job with the linkage and the search form of
// the plan, handing its results to `output`. The run may use up the
// triangle: its distances may be gone afterwards.
RunStatus agglomerate(const ClusterJob& job, Proximities& proximities, const RunPlan& plan, RunOutput& output);

// The same, writing the four result files.
RunStatus agglomerate(const ClusterJob& job, Proximities& proximities, const RunPlan& plan);

}  // namespace grovelink

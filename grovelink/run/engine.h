// The merge loop: from n singletons to one cluster, the closest pair per
// step, with the schedule file and the writers' moments.
#pragma once

#include <cstdint>

#include "input/cluster_job.h"
#include "linkage/clusters.h"
#include "run/planning.h"
#include "input/proximities.h"
#include "result_files.h"

namespace grovelink {

// too_large: no search fits in memory beside the data (result files untouched).
enum class RunStatus { ok, too_large, cannot_open_output, write_failed };

// Runs the merge loop for the job with the linkage and the search form of
// the plan, and writes the four result files, moved into place only once
// all four are whole. The run may use up the triangle: its distances may be
// gone afterwards.
RunStatus agglomerate(const ClusterJob& job, Proximities& proximities, const RunPlan& plan,
                      const common::WritePointHook& at_write_point = {}, bool results_synced = true);

}  // namespace grovelink

// The merge loop: from n singletons to one cluster, the closest pair per
// step, with the schedule file and the writers' moments.
#pragma once

#include <cstdint>

#include "cluster_job.h"
#include "clusters.h"
#include "criteria.h"
#include "closest_pair.h"
#include "planning.h"
#include "proximities.h"

namespace grovelink {

// Evaluates every pair of current clusters, j ascending and k ascending
// inside it, and keeps the first pair whose value is strictly below all
// before it, starting from the largest finite double. A step in which no
// value lies below that double takes the first pair holding the largest
// finite double, else the first holding +infinity, else the first pair
// (every value NaN); NaN is never preferred to a number.
ClosestPair find_closest_pair(const ProximityTriangle& triangle, const ClusterTable& clusters,
                              LinkageCriterion criterion);

enum class RunStatus { ok, cannot_open_output, write_failed };

// Bytes the run's own tables take beyond the triangle and the search.
std::uint64_t run_table_bytes(const ClusterJob& job);

// Runs the merge loop for the job with the linkage and the search form of
// the plan, and writes the four result files. The run may use up the
// triangle: its distances may be gone afterwards.
RunStatus agglomerate(const ClusterJob& job, Proximities& proximities, const RunPlan& plan);

}  // namespace grovelink

// Where a run's results go. The merge loop hands over what its tables hold
// at each result's moment; the four result files take it as text
// (result_file_output.h), a caller in the same process may take it as numbers.
#pragma once

#include <cstdint>
#include <vector>

#include "input/cluster_job.h"
#include "linkage/clusters.h"

namespace grovelink {

class RunOutput {
public:
    virtual ~RunOutput() = default;

    // Takes everything the output needs before the first merge: after it,
    // handing over results takes no memory. False when it cannot be had,
    // or a result file cannot be opened; then no result is touched.
    virtual bool open(const ClusterJob& job) = 0;

    // The first `top_count` clusters of the table, at the step that leaves
    // that many.
    virtual void top_clusters(const ClusterTable& clusters, std::int32_t top_count) = 0;

    // Merge step `step` (from 1): the lowest objects (from 0) of the
    // receiving and the absorbed cluster, and the merge's value.
    virtual void merge(std::int32_t step, std::int32_t receiving, std::int32_t absorbed, double value) = 0;

    // The current clusters of the first `object_count` objects, at the step
    // that leaves the job's cluster count.
    virtual void membership(const ClusterTable& clusters, std::int32_t object_count) = 0;

    // The merges among the top-level clusters and the leaf order, after the
    // last merge; false when the results could not all be handed over (a
    // write failed).
    virtual bool finish(const std::vector<MergeRecord>& records, ClusterList leaf_order) = 0;
};

}  // namespace grovelink

#include "run_in_memory.h"

#include "memory_results.h"
#include "output/result_file_output.h"
#include "run_call.h"
#include "run_on_distances.h"

namespace companion {
namespace {

// Up to this many objects a job runs on the calling thread alone: the whole
// run takes milliseconds, and starting and handing work to other threads
// (on a busy machine, waiting for a processor each time) would cost more
// than the share of the work they take. The results do not depend on the
// threads.
constexpr std::int32_t objects_on_one_thread = 1000;

}  // namespace

int run_in_memory(grovelink::ClusterJob job, const double* values, DataLayout layout, const char* const* result_paths,
                  grovelink::CallOptions options, CompanionResults& results) {
    const bool on_rows = layout == DataLayout::rows;
    if (on_rows == grovelink::is_matrix_input(job) || job.row_count < 2 || job.column_count < 1 ||
        (!on_rows && job.row_count != job.column_count)) {
        return -2;
    }
    if (result_paths) {
        for (const int i : {0, 1, 2, 3}) {
            if (!result_paths[i]) return -2;
        }
        job.membership_path = result_paths[0];
        job.schedule_path = result_paths[1];
        job.dendrogram_path = result_paths[2];
        job.top_cluster_path = result_paths[3];
    }
    const GivenDistances given{layout == DataLayout::condensed_lower ? DistanceLayout::condensed
                                                                     : DistanceLayout::matrix_below_diagonal,
                               values, job.column_count, false};
    const grovelink::ProximityLoader load = [&](const grovelink::ClusterJob& planned, const grovelink::RunPlan& plan,
                                                grovelink::Proximities& proximities) {
        return on_rows ? rows_from_memory(planned, plan, values, proximities)
                       : triangle_from_given(planned, plan, given, proximities.triangle);
    };
    options.merge_values = grovelink::MergeValues::always_exact;
    if (job.row_count <= objects_on_one_thread) options.threads = 1;
    MemoryResults memory(results);
    if (!result_paths) return grovelink::run_job(job, options, load, memory);
    grovelink::ResultFileOutput files;
    BothOutputs both(memory, files);
    return grovelink::run_job(job, options, load, both);
}

}  // namespace companion

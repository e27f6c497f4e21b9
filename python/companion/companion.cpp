/*
 * Exposes C entry points that check their raw arguments, turn them into the library's types and
 * map each outcome to a small integer code. The argument checks come first and return 4, 1 or -2
 * before any work is done. Writing and height calculation map their enum results case by case.
 * Planning and running build a ClusterJob from the seven settings through job_of_settings. Each
 * entry point that gets past its checks reads its options from the environment.
 */
#include "companion.h"

#include <new>

#include "input/cluster_job.h"
#include "data_text.h"
#include "run_in_memory.h"
#include "merge_heights.h"
#include "run/planning.h"
#include "run_call.h"
#include "run_on_distances.h"

extern "C" COMPANION_API int companion_write_data(const char* path, const double* values, int32_t layout,
                                                  int64_t rows, int64_t columns) {
    using companion::DataLayout;
    // Layout codes 0 to 2 are the rows, full matrix and condensed forms the header describes; a
    // negative count gives 4.
    if (!path || layout < 0 || layout > 2 || rows < 0 || columns < 0) return 4;
    // A matrix or condensed layout describes n objects, so rows must equal columns; for example,
    // layout 2 with 5 rows and 4 columns gives 4.
    if (layout != static_cast<int32_t>(DataLayout::rows) && rows != columns) return 4;
    // values may be null only when there is nothing to read.
    if (rows > 0 && columns > 0 && !values) return 4;
    const companion::DataShape shape{static_cast<DataLayout>(layout), rows, columns};
    // A bad_alloc escaping the write maps to 3, as out_of_memory does.
    try {
        switch (companion::write_data_file(path, values, shape, grovelink::call_options_from_environment().threads)) {
            case companion::WriteStatus::ok: return 0;
            case companion::WriteStatus::cannot_open: return 1;
            case companion::WriteStatus::cannot_write: return 2;
            case companion::WriteStatus::out_of_memory: return 3;
        }
    } catch (const std::bad_alloc&) {
        return 3;
    }
    // Reached only for a status outside the four cases, which is reported as a failed write.
    return 2;
}

extern "C" COMPANION_API int companion_heights(const int64_t* merges, int64_t n, int32_t method, int32_t layout,
                                               const double* values, int32_t similarities, double* heights) {
    using companion::DistanceLayout;
    // Methods 0, 1 and 3 are the only ones accepted, so method 2 gives 4.
    if (n < 0 || (method != 0 && method != 1 && method != 3) || layout < 0 || layout > 2) return 4;
    // Below two objects there is no merge to read and no height to fill, so the pointers may then
    // be null.
    if (n >= 2 && (!merges || !values || !heights)) return 4;
    const companion::GivenDistances given{static_cast<DistanceLayout>(layout), values, n, similarities != 0};
    switch (companion::merge_heights(merges, method, given, grovelink::call_options_from_environment().threads,
                                     heights)) {
        case companion::HeightsStatus::ok: return 0;
        case companion::HeightsStatus::bad_merges: return 1;
        case companion::HeightsStatus::out_of_memory: return 3;
    }
    // A status outside the three cases reports running out of memory.
    return 3;
}

namespace {

// The job of metafile lines 6 to 12.
grovelink::ClusterJob job_of_settings(const int32_t settings[7]) {
    grovelink::ClusterJob job;
    // The input kind and measure codes become enums; the other five settings are copied unchecked,
    // and the planner judges them.
    job.input_kind = grovelink::input_kind_of_code(settings[0]);
    job.row_count = settings[1];
    job.column_count = settings[2];
    job.measure = grovelink::measure_of_code(settings[3]);
    job.method = settings[4];
    job.cluster_count = settings[5];
    job.top_count = settings[6];
    return job;
}

}  // namespace

extern "C" COMPANION_API int companion_plan(const int32_t settings[7], uint64_t budget_bytes,
                                            int64_t* largest_indexed_objects) {
    // Stored before the null check, so the caller gets the limit even when settings is missing.
    if (largest_indexed_objects) *largest_indexed_objects = grovelink::largest_object_count;
    if (!settings) return 1;
    const grovelink::ClusterJob job = job_of_settings(settings);
    const grovelink::CallOptions options = grovelink::call_options_from_environment();
    // A zero budget selects the overload that takes no budget.
    const grovelink::RunPlan plan =
        budget_bytes == 0 ? grovelink::plan_run(job, options) : grovelink::plan_run(job, options, budget_bytes);
    switch (plan.status) {
        case grovelink::PlanStatus::ok: return 0;
        case grovelink::PlanStatus::bad_counts: return 1;
        case grovelink::PlanStatus::too_large: return 2;
    }
    // A status outside the three cases is reported as too large.
    return 2;
}

extern "C" COMPANION_API int companion_run(const int32_t settings[7], const double* values, int32_t layout,
                                           const char* const* result_paths, CompanionResults* results) {
    // Out-of-range arguments return -2 before the environment is read.
    if (!settings || !values || !results || layout < 0 || layout > 2) return -2;
    grovelink::CallOptions options = grovelink::call_options_from_environment();
    return companion::run_in_memory(job_of_settings(settings), values, static_cast<companion::DataLayout>(layout),
                                    result_paths, options, *results);
}

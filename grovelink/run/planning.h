// The plan of one call, made before any file but the metafile is read: every
// check that can refuse the job, and the form the run takes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "input/cluster_job.h"
#include "input/matrix_reading.h"
#include "linkage/criteria.h"
#include "search/search_forms.h"

namespace grovelink {

// How a run finds each step's pair: the fastest form that serves the job
// and fits in memory; the same without the averaging methods' sums held as
// floats, or without complete linkage's 32-bit keys (to test and measure
// the forms they fall back to); or the literal loop that every form must
// agree with.
enum class SearchMode { fast, double_sums, short_keys, literal };

enum class DataForm { as_planned, triangle, rows };

// What the caller of a run decides beyond the metafile.
struct CallOptions {
    SearchMode search = SearchMode::fast;
    int threads = 0;  // 0: every processor the process may run on
    // Where complete linkage and the averaging methods on raw rows search:
    // as the plan finds faster, or (to test and measure each form) over the
    // triangle or over the rows whatever the plan would find.
    DataForm data_form = DataForm::as_planned;
    // The memory the plan may count on; 0: what the machine has available
    // when the call starts.
    std::uint64_t memory_bytes = 0;
    // Whether each merge's value may be any double that prints as the
    // exact one (all the result files show), or must be the exact one, for
    // a caller that hands the values on at full precision.
    MergeValues merge_values = MergeValues::text_decided_allowed;
    // The result files are put on the disk before they move into place, so
    // that not even a crash of the machine leaves one cut short; main1
    // always does so. Tests of many calls whose files no crash will ever
    // read may leave the writing out to the system instead.
    bool results_synced = true;
};

enum class PlanStatus { ok, bad_counts, too_large };

struct RunPlan {
    PlanStatus status = PlanStatus::ok;
    std::int32_t object_count = 0;
    std::optional<Linkage> linkage;  // none: the method code starts no run
    // The forms that serve the job and fit, fastest first, all on the same
    // data (the rows or the triangle); the run takes the first that can be
    // made. Empty when no run starts.
    std::vector<SearchForm> forms;
    int threads = 1;
    MergeValues merge_values = MergeValues::text_decided_allowed;
    // On the rows: the literal loop's triangle fits beside the rows, should
    // no form over the rows serve the distances.
    bool triangle_after_rows = false;
    // How a matrix is read: in reads no larger than its file needs, so that
    // a small job is planned for the little memory its reading takes.
    BlockSizes matrix_reading;

    // The run works on the data rows instead of the triangle.
    bool on_rows() const { return !forms.empty() && search_form_row(forms.front()).on_rows; }
};

// The 32-bit index arithmetic of the triangle reaches this many objects;
// single linkage on raw rows holds no triangle and is not bounded by it
// (the averaging methods on raw rows hold none either, and keep the bound).
inline constexpr std::int64_t largest_object_count = 65536;

// Bytes the run's own tables take beyond the triangle and the search.
std::uint64_t run_table_bytes(const ClusterJob& job);

// Checks the counts and the memory the job needs against `budget_bytes`
// and lists the search forms; see docs/grovelink.md for the table of rules.
RunPlan plan_run(const ClusterJob& job, const CallOptions& options, std::uint64_t budget_bytes);

// The same against `options.memory_bytes`, or the memory this machine has
// available now.
RunPlan plan_run(const ClusterJob& job, const CallOptions& options);

}  // namespace grovelink

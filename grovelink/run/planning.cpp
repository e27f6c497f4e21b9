#include "run/planning.h"

#include <algorithm>
#include <vector>

#include "linkage/clusters.h"
#include "platform/file_ranges.h"
#include "platform/memory_budget.h"
#include "input/matrix_reading.h"
#include "input/proximities.h"
#include "platform/worker_threads.h"

namespace grovelink {
namespace {

// The forms the call's mode leaves to choose from.
bool mode_allows(SearchMode mode, SearchForm form) {
    switch (mode) {
        case SearchMode::fast: return true;
        case SearchMode::double_sums:
            return form != SearchForm::averaging_float_sums && form != SearchForm::averaging_rows_float_sums;
        case SearchMode::short_keys: return form != SearchForm::complete_linkage_keys;
        case SearchMode::literal: return form == SearchForm::literal;
    }
    return false;
}

// The forms a caller's choice of data leaves to complete linkage and the
// averaging methods on raw rows.
bool data_allows(DataForm data, const SearchFormRow& row, Linkage linkage, const ClusterJob& job) {
    if (linkage == Linkage::single || is_matrix_input(job)) return true;
    switch (data) {
        case DataForm::as_planned: return true;
        case DataForm::triangle: return !row.on_rows;
        case DataForm::rows: return row.on_rows;
    }
    return true;
}

}  // namespace

std::uint64_t run_table_bytes(const ClusterJob& job) {
    const std::int64_t n = std::max(job.row_count, 0);
    const std::int64_t top = mirrored_top_count(job);
    return 2 * ClusterTable::bytes_for(n) + static_cast<std::uint64_t>(top) * (sizeof(MergeRecord) + 2 * sizeof(double)) +
           static_cast<std::uint64_t>(n) * sizeof(std::int32_t);
}

RunPlan plan_run(const ClusterJob& job, const CallOptions& options, std::uint64_t budget_bytes) {
    RunPlan plan;
    plan.threads = options.threads > 0 ? options.threads : available_cores();
    plan.merge_values = options.merge_values;
    plan.linkage = linkage_for_method(job.method);
    const auto refuse = [&plan](PlanStatus status) {
        plan.status = status;
        return plan;
    };
    if (job.row_count < 0 || job.column_count < 0) return refuse(PlanStatus::bad_counts);
    if (is_matrix_input(job) && job.row_count != job.column_count) return refuse(PlanStatus::bad_counts);
    plan.object_count = object_count_of(job);
    // The triangle's index arithmetic bounds every form that holds one.
    const bool indexable = plan.object_count <= largest_object_count;

    // Both factors are below 2^31, so the product fits.
    const std::uint64_t numbers = static_cast<std::uint64_t>(job.row_count) * static_cast<std::uint64_t>(job.column_count);
    if (numbers > (std::uint64_t{1} << 60) / sizeof(double)) return refuse(PlanStatus::too_large);
    const std::uint64_t triangle_bytes = static_cast<std::uint64_t>(triangle_size(plan.object_count)) * sizeof(double);
    // Raw data rows and the triangle live together while loading; a matrix
    // is read straight into the triangle, holding no rows, in reads bounded
    // by its file's size where that is known.
    if (is_matrix_input(job)) {
        if (const std::optional<std::uint64_t> file_bytes = regular_file_size(job.data_path.c_str())) {
            plan.matrix_reading = block_sizes_for_file(*file_bytes);
        }
    }
    const std::uint64_t data_bytes = is_matrix_input(job) ? block_reading_bytes(plan.threads, plan.matrix_reading)
                                                          : numbers * sizeof(double);
    if (!plan.linkage) {
        // No run: the data is still read and measured.
        return indexable && data_bytes + triangle_bytes <= budget_bytes ? plan : refuse(PlanStatus::too_large);
    }

    // Afterwards the triangle (or, for a search on the rows, the rows alone)
    // lives with the run's own tables and the search: every form that serves
    // the job and fits, on the data of the first.
    const Linkage linkage = *plan.linkage;
    const auto list_forms = [&](bool faster_only) {
        for (const SearchFormRow& row : search_forms()) {
            if (!mode_allows(options.search, row.form) || !row.serves(linkage, job)) continue;
            if (!data_allows(options.data_form, row, linkage, job)) continue;
            if (faster_only && row.preferred && !row.preferred(job)) continue;
            // Only single linkage's tree over the rows goes past that bound;
            // the averaging sums on the rows keep it.
            if (!indexable && row.form != SearchForm::single_linkage_rows) continue;
            if (!plan.forms.empty() && search_form_row(plan.forms.front()).on_rows != row.on_rows) continue;
            const std::uint64_t loading = data_bytes + (row.on_rows ? 0 : triangle_bytes);
            const std::uint64_t running =
                (row.on_rows ? data_bytes : triangle_bytes) + run_table_bytes(job) + row.bytes_for(job, linkage);
            if (std::max(loading, running) <= budget_bytes) plan.forms.push_back(row.form);
        }
    };
    // The literal loop alone is slower than any form, preferred or not.
    list_forms(true);
    if (plan.forms.empty() || plan.forms.front() == SearchForm::literal) {
        plan.forms.clear();
        list_forms(false);
    }
    if (plan.forms.empty()) return refuse(PlanStatus::too_large);
    // A search on the rows that cannot serve the distances leaves the run
    // to the literal loop over a triangle measured from the rows then.
    plan.triangle_after_rows = plan.on_rows() && indexable &&
                               data_bytes + triangle_bytes + run_table_bytes(job) <= budget_bytes;
    return plan;
}
RunPlan plan_run(const ClusterJob& job, const CallOptions& options) {
    return plan_run(job, options, options.memory_bytes > 0 ? options.memory_bytes : memory_budget_bytes());
}

}  // namespace grovelink

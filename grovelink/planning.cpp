#include "planning.h"

#include <algorithm>
#include <vector>

#include "engine.h"
#include "fast_search.h"
#include "matrix_reading.h"
#include "memory_budget.h"
#include "proximities.h"
#include "single_linkage_tree.h"
#include "worker_threads.h"

namespace grovelink {
namespace {

bool is_matrix_input(const ClusterJob& job) { return job.input_kind != 0; }

// Bytes the search of `form` takes beyond the triangle (or the rows) and
// the run's own tables.
std::uint64_t search_bytes(SearchForm form, const ClusterJob& job, Linkage linkage) {
    const std::int64_t n = object_count_of(job);
    switch (form) {
        case SearchForm::literal: return 0;
        case SearchForm::pair_table: return FastPairSearch::bytes_for(n, linkage, is_matrix_input(job));
        case SearchForm::narrow_pair_table:
            return FastPairSearch::bytes_for(n, linkage, is_matrix_input(job), SumWidth::float_width);
        case SearchForm::single_linkage_tree: return SingleLinkageTree::bytes_for(n);
        case SearchForm::single_linkage_rows: return SingleLinkageTree::bytes_for_rows(n, job.column_count);
    }
    return 0;
}

// The forms to try for the linkage, fastest first, the literal loop last.
std::vector<SearchForm> forms_to_try(const ClusterJob& job, Linkage linkage, SearchMode mode) {
    if (mode == SearchMode::literal) return {SearchForm::literal};
    if (linkage == Linkage::complete) return {SearchForm::pair_table, SearchForm::literal};
    // The averaging methods: sums held as floats take half the memory of
    // doubles and, touching less of it, run as fast (docs/speed.md).
    if (linkage != Linkage::single) {
        if (mode == SearchMode::wide_sums) return {SearchForm::pair_table, SearchForm::literal};
        return {SearchForm::narrow_pair_table, SearchForm::literal};
    }
    if (is_matrix_input(job)) return {SearchForm::single_linkage_tree, SearchForm::literal};
    return {SearchForm::single_linkage_rows, SearchForm::single_linkage_tree, SearchForm::literal};
}

}  // namespace

RunPlan plan_run(const ClusterJob& job, const CallOptions& options, std::uint64_t budget_bytes) {
    RunPlan plan;
    plan.threads = options.threads > 0 ? options.threads : available_cores();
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
    // is read straight into the triangle, holding no rows, only the blocks
    // of text being read and their numbers.
    const std::uint64_t data_bytes =
        is_matrix_input(job) ? block_reading_bytes(plan.threads) : numbers * sizeof(double);
    if (!plan.linkage) {
        // No run: the data is still read and measured.
        return indexable && data_bytes + triangle_bytes <= budget_bytes ? plan : refuse(PlanStatus::too_large);
    }

    // Afterwards the triangle (or, for a search on the rows, the rows alone)
    // lives with the run's own tables and the search: the fastest form that
    // fits, else the literal loop.
    for (const SearchForm form : forms_to_try(job, *plan.linkage, options.search)) {
        const bool on_rows = form == SearchForm::single_linkage_rows;
        if (!on_rows && !indexable) continue;
        const std::uint64_t loading = data_bytes + (on_rows ? 0 : triangle_bytes);
        const std::uint64_t running =
            (on_rows ? data_bytes : triangle_bytes) + run_table_bytes(job) + search_bytes(form, job, *plan.linkage);
        if (std::max(loading, running) <= budget_bytes) {
            plan.search = form;
            // Distances too large for sums held as floats can still be
            // summed as doubles, where their memory fits.
            const std::uint64_t wide = running - search_bytes(form, job, *plan.linkage) +
                                       search_bytes(SearchForm::pair_table, job, *plan.linkage);
            plan.wide_sums_fit = form == SearchForm::narrow_pair_table && std::max(loading, wide) <= budget_bytes;
            return plan;
        }
    }
    return refuse(PlanStatus::too_large);
}
RunPlan plan_run(const ClusterJob& job, const CallOptions& options) {
    return plan_run(job, options, memory_budget_bytes());
}

}  // namespace grovelink

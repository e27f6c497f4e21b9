// The forms of the closest-pair search, one row each: the linkages and
// inputs it serves, the jobs it is the faster for, the memory it takes and
// how it is made. The plan lists the rows that serve a job and fit, in table
// order, passing over those it is not the faster for unless nothing else
// fits; the run takes the first that can be made. A new form is one row here and its search type.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "search/closest_pair.h"
#include "input/cluster_job.h"
#include "linkage/criteria.h"
#include "input/proximities.h"

namespace grovelink {

enum class SearchForm {
    single_linkage_rows,      // the merges of single linkage from a spanning tree over the data rows, no triangle
    single_linkage_triangle,  // the same over the triangle (single_linkage_tree.h)
    complete_linkage_keys,    // a 32-bit key of the value kept for every pair, the distances measured from the data rows, no triangle
    complete_linkage_short_keys,  // the same with 16-bit keys
    complete_linkage_table,   // a value kept for every pair (complete_linkage_search.h)
    averaging_rows_float_sums,   // the averaging sums below, with the distances measured from the data rows, no triangle
    averaging_rows_double_sums,  // the same held as doubles
    averaging_float_sums,     // a sum kept for every pair, held as a float (averaging_search.h)
    averaging_double_sums,    // the same held as a double, for distances too large for floats
    literal,                  // every pair evaluated at every step (literal_search.h)
};

struct SearchFormRow {
    SearchForm form;
    const char* name;
    // The form serves this linkage on this job's input.
    bool (*serves)(Linkage linkage, const ClusterJob& job);
    // The form works on the data rows instead of the triangle.
    bool on_rows;
    // Whether the form is the faster for this job; where it is not, it is
    // taken only when no form that is fits in memory. None: always.
    bool (*preferred)(const ClusterJob& job);
    // Bytes the search takes at most beyond the triangle (or the rows) and
    // the run's own tables.
    std::uint64_t (*bytes_for)(const ClusterJob& job, Linkage linkage);
    // The search over `object_count` objects, or none where it cannot serve
    // these distances: too few objects, or distances too large or not
    // finite for its sums. Complete linkage may take the triangle's
    // distances over and leave it empty (complete_linkage_search.h).
    // `merge_values` tells whether each merge's value must be exact.
    std::unique_ptr<PairSearch> (*create)(Proximities& proximities, Linkage linkage, std::int32_t object_count,
                                          int threads, MergeValues merge_values);
};

// Every form, fastest first; the literal loop, which serves every linkage
// in the least memory, last.
std::span<const SearchFormRow> search_forms();

const SearchFormRow& search_form_row(SearchForm form);

}  // namespace grovelink

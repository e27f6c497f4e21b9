// The plan of one call, made before any file but the metafile is read: every
// check that can refuse the job, and the form the run takes.
#pragma once

#include <cstdint>
#include <optional>

#include "cluster_job.h"
#include "criteria.h"

namespace grovelink {

// How a run finds each step's pair: the fastest form that fits in memory;
// the form that takes the least memory (to test and measure it where the
// fastest would fit); the averaging methods' sums held as doubles (to test
// and measure the form they fall back to); or the literal loop that every
// form must agree with.
enum class SearchMode { fast, smallest, wide_sums, literal };

// What the caller of a run decides beyond the metafile.
struct CallOptions {
    SearchMode search = SearchMode::fast;
    int threads = 0;  // 0: every core of the machine
};

// The forms of the closest-pair search, from the one that needs the least
// memory to the fastest.
enum class SearchForm {
    literal,              // every pair evaluated at every step (engine.h)
    pair_table,           // a value or sum kept for every pair (fast_search.h)
    narrow_pair_table,    // the same with the averaging methods' sums held as floats (their first choice)
    single_linkage_tree,  // the merges of single linkage from a spanning tree (single_linkage_tree.h)
    single_linkage_rows,  // the same measuring pairs from the data rows, with no triangle at all
};

enum class PlanStatus { ok, bad_counts, too_large };

struct RunPlan {
    PlanStatus status = PlanStatus::ok;
    std::int32_t object_count = 0;
    std::optional<Linkage> linkage;  // none: the method code starts no run
    SearchForm search = SearchForm::literal;
    // With sums held as floats: the memory also holds them as doubles, the
    // form taken when the distances are too large for floats.
    bool wide_sums_fit = false;
    int threads = 1;

    // The run works on the data rows instead of the triangle.
    bool on_rows() const { return search == SearchForm::single_linkage_rows; }
};

// The 32-bit index arithmetic of the triangle reaches this many objects;
// single linkage on raw rows holds no triangle and is not bounded by it.
inline constexpr std::int64_t largest_object_count = 65536;

// Checks the counts and the memory the job needs against `budget_bytes`
// and picks the search form; see docs/grovelink.md for the table of rules.
RunPlan plan_run(const ClusterJob& job, const CallOptions& options, std::uint64_t budget_bytes);

// The same against the memory this machine has available now.
RunPlan plan_run(const ClusterJob& job, const CallOptions& options);

}  // namespace grovelink

/*
 * C entry points for the Python package's distributed single linkage. Each checks its counts and
 * pointers, copies the caller's three parallel arrays into a vector of RowTreeEdge, and calls a
 * companion routine: block_tree, spanning_forest or run_on_row_tree. The two edge functions then
 * copy the resulting edges back into the caller's arrays. A std::bad_alloc is caught in every
 * function and turned into an error code, so no exception crosses the C boundary.
 */
#include "distributed.h"

#include <limits>
#include <new>
#include <vector>

#include "block_trees.h"
#include "run_call.h"
#include "run_on_row_tree.h"

namespace {

using grovelink::RowTreeEdge;

// Object numbers are int32, so a block's first object plus its count must stay within this bound.
constexpr std::int64_t largest_count = std::numeric_limits<std::int32_t>::max();

// Reads exactly count entries from each of a, b and key; count must not be negative.
std::vector<RowTreeEdge> edges_from(std::int64_t count, const int32_t* a, const int32_t* b, const double* key) {
    std::vector<RowTreeEdge> edges(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < edges.size(); ++i) edges[i] = {a[i], b[i], key[i]};
    return edges;
}

// Writes edges.size() entries into each array, so the caller must give that much room; the count
// is returned as the C result.
std::int64_t edges_to(const std::vector<RowTreeEdge>& edges, int32_t* a, int32_t* b, double* key) {
    for (std::size_t i = 0; i < edges.size(); ++i) {
        a[i] = edges[i].a;
        b[i] = edges[i].b;
        key[i] = edges[i].key;
    }
    return static_cast<std::int64_t>(edges.size());
}

}  // namespace

extern "C" COMPANION_API int64_t companion_block_tree(const double* one, int32_t one_count, int32_t one_first,
                                                      const double* other, int32_t other_count, int32_t other_first,
                                                      int32_t columns, int32_t measure, int32_t* a, int32_t* b,
                                                      double* key) {
    if (one_count < 1 || other_count < 0 || one_first < 0 || other_first < 0 || columns < 0 || measure < 0 ||
        measure > 3 || !one || (other_count > 0 && !other) || !a || !b || !key) {
        return -1;
    }
    // The sums are taken in 64 bits so they cannot overflow: one_first 2147483600 with one_count
    // 100 gives 2147483700, which exceeds the bound and is rejected.
    if (one_first + std::int64_t{one_count} > largest_count || other_first + std::int64_t{other_count} > largest_count) {
        return -1;
    }
    try {
        const companion::RowBlock first{one, one_count, one_first};
        const companion::RowBlock second{other, other_count, other_first};
        return edges_to(companion::block_tree(first, second, columns, static_cast<grovelink::Measure>(measure)), a, b,
                        key);
    } catch (const std::bad_alloc&) {
        return -3;
    }
}

extern "C" COMPANION_API int64_t companion_spanning_forest(int32_t object_count, int64_t edge_count, const int32_t* a,
                                                           const int32_t* b, const double* key, int32_t* out_a,
                                                           int32_t* out_b, double* out_key) {
    if (object_count < 0 || edge_count < 0 || (edge_count > 0 && (!a || !b || !key))) return -1;
    // Every endpoint is checked before any edge is built, so spanning_forest only sees objects in
    // range.
    for (std::int64_t i = 0; i < edge_count; ++i) {
        if (a[i] < 0 || a[i] >= object_count || b[i] < 0 || b[i] >= object_count) return -1;
    }
    try {
        const std::vector<RowTreeEdge> forest =
            companion::spanning_forest(object_count, edges_from(edge_count, a, b, key));
        // The output arrays are required only for a non-empty forest; with no edges the function
        // returns 0 even when they are null.
        if (!forest.empty() && (!out_a || !out_b || !out_key)) return -1;
        return edges_to(forest, out_a, out_b, out_key);
    } catch (const std::bad_alloc&) {
        return -3;
    }
}

extern "C" COMPANION_API int companion_cluster_on_row_tree(const char* metafile, const double* rows, int64_t n,
                                                           int64_t p, const int32_t* a, const int32_t* b,
                                                           const double* key) {
    // n and p are each at most the int32 maximum, so n * p fits in 64 bits. rows may be null only
    // when n * p is 0, and the edge arrays only when n is 1, since the tree then has no edges.
    if (n < 1 || n > largest_count || p < 0 || p > largest_count || (n * p > 0 && !rows) ||
        (n > 1 && (!a || !b || !key))) {
        return -2;
    }
    try {
        const std::vector<RowTreeEdge> tree = edges_from(n - 1, a, b, key);
        return companion::run_on_row_tree(metafile, {rows, n, p}, tree, grovelink::call_options_from_environment());
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported here as -1, the same code as a refused job, unlike the
        // -3 of the two edge functions.
        return -1;
    }
}

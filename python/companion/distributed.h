/* What the package's grovelink_netharvest.distributed needs of the
   companion library: single linkage over rows grown on several machines.
   Edges pass as three arrays: a[i] and b[i], objects from 0, and key[i],
   the squared sum of the two rows for the Euclidean measures (over rows
   with columns), their distance otherwise, with the bits grovelink's own
   measures give them. */
#pragma once

#include <stdint.h>

#include "companion.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A minimum spanning tree of the pairs within the block `one` (when
   other_count is 0: one_count - 1 edges), or of the pairs with one row in
   each block (one_count + other_count - 1 edges); each block holds count
   rows of `columns` numbers, row after row, its first row being object
   `first` of the whole job; `measure` is a code 0 to 3. The arrays have
   room for the edges. Returns the number of edges, -1 for counts or a
   measure out of range, -3 when memory runs out. */
COMPANION_API int64_t companion_block_tree(const double* one, int32_t one_count, int32_t one_first,
                                           const double* other, int32_t other_count, int32_t other_first,
                                           int32_t columns, int32_t measure, int32_t* a, int32_t* b, double* key);

/* A minimum spanning forest of objects 0 to object_count - 1 over
   edge_count edges, into out_a, out_b, out_key (room for object_count - 1
   edges). Returns the number of its edges, -1 for an object out of range,
   -3 when memory runs out. */
COMPANION_API int64_t companion_spanning_forest(int32_t object_count, int64_t edge_count, const int32_t* a,
                                                const int32_t* b, const double* key, int32_t* out_a,
                                                int32_t* out_b, double* out_key);

/* What grovelink's main1 returns for `metafile` (single linkage on n rows
   of p numbers) when its data file holds `rows`, as companion_write_data
   writes them, with the n - 1 edges a, b, key taken as the rows' minimum
   spanning tree: the same merges and result files, byte for byte, as main1
   growing the tree itself. 0, or -1 when main1 would refuse the job, when
   the job is not single linkage on rows of that shape, or when the edges do
   not span the rows; -2 for counts out of range. */
COMPANION_API int companion_cluster_on_row_tree(const char* metafile, const double* rows, int64_t n, int64_t p,
                                                const int32_t* a, const int32_t* b, const double* key);

#ifdef __cplusplus
}
#endif

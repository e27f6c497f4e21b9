// Single linkage over rows on several machines: minimum spanning trees of
// blocks of rows and of pairs of blocks, measured with grovelink's own
// distances, and the forest that joins them. Every pair of rows lies in one
// block or between two, so the union of the blocks' trees holds a minimum
// spanning tree of all the rows (docs/distributed.md has the argument).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "input/cluster_job.h"
#include "input/proximities.h"

namespace companion {

// `count` rows of `columns` numbers, row after row, the first of them
// object `first` (from 0) of the whole job.
struct RowBlock {
    const double* values;
    std::int32_t count;
    std::int32_t first;
};

// A minimum spanning tree, by row_tree_key's keys under `measure`, of the
// pairs within `one` (when `other` is empty: count - 1 edges), or of the
// pairs with one row in each block (both blocks' counts - 1 edges). Each
// key has the bits grovelink's own tree over the rows gives the pair.
std::vector<grovelink::RowTreeEdge> block_tree(const RowBlock& one, const RowBlock& other, std::int32_t columns,
                                               grovelink::Measure measure);

// A minimum spanning forest of objects 0 to object_count - 1 over `edges`.
std::vector<grovelink::RowTreeEdge> spanning_forest(std::int32_t object_count,
                                                    std::span<const grovelink::RowTreeEdge> edges);

}  // namespace companion

// A grovelink call of single linkage on rows held in memory, with the
// minimum spanning tree of the rows grown elsewhere (on several machines):
// the job of a metafile, run exactly as main1 runs it.
#pragma once

#include <cstdint>
#include <span>

#include "input/proximities.h"
#include "run/planning.h"

namespace companion {

// `row_count` rows of `column_count` numbers, row after row.
struct GivenRows {
    const double* values = nullptr;
    std::int64_t row_count = 0;
    std::int64_t column_count = 0;
};

// What main1 returns for `metafile` when its data file holds `rows` (as
// the shortest text of each double, which reads back as the same double),
// with `tree` taken as the rows' minimum spanning tree: 0, or -1. A job that
// is not single linkage on rows of this shape, or a tree that is not n - 1
// edges spanning the n rows, is refused (-1) before any result file is
// touched. The metafile's data path is not opened.
int run_on_row_tree(const char* metafile, const GivenRows& rows, std::span<const grovelink::RowTreeEdge> tree,
                    const grovelink::CallOptions& options);

}  // namespace companion

// A grovelink call on distances the package holds in memory: the job of a
// metafile, run exactly as main1 runs it, with the distances taken from
// memory instead of read from the data file's text.
#pragma once

#include "given_distances.h"
#include "run/planning.h"

namespace companion {

// What main1 returns for `metafile` when its data file would hold `given`
// (similarities or not, as the metafile's input kind says) written as the
// shortest text of each double, which reads back as the same double: 0,
// or -1. The metafile's data path is not opened. A job whose input kind is
// not a matrix of `given.n` objects is refused (-1) before any result file
// is touched, as a data file that does not fit the job would be.
int run_on_distances(const char* metafile, const GivenDistances& given, const grovelink::CallOptions& options);

}  // namespace companion

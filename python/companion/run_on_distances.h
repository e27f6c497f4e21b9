// A grovelink call on numbers the package holds in memory: the job run
// exactly as main1 runs it, with the rows or distances taken from memory
// instead of read from the data file's text.
#pragma once

#include "given_distances.h"
#include "input/proximities.h"
#include "run/planning.h"

namespace companion {

// What main1 returns for `metafile` when its data file would hold `given`
// (similarities or not, as the metafile's input kind says) written as the
// shortest text of each double, which reads back as the same double: 0,
// or -1. The metafile's data path is not opened. A job whose input kind is
// not a matrix of `given.n` objects is refused (-1) before any result file
// is touched, as a data file that does not fit the job would be.
// Fills the triangle as the matrix reader fills it from the data file: the
// entry of row b, column a (a < b) at pair (a, b), turned into a distance
// by the job's input kind. bad_data for a job whose input kind is not a
// matrix of `given.n` objects.
grovelink::LoadStatus triangle_from_given(const grovelink::ClusterJob& job, const grovelink::RunPlan& plan,
                                          const GivenDistances& given, grovelink::ProximityTriangle& triangle);

// Fills the proximities from the job's rows x columns numbers at `values`,
// row after row, as the data file's rows fill them: the rows themselves
// for a run on the rows, else the triangle measured from them.
grovelink::LoadStatus rows_from_memory(const grovelink::ClusterJob& job, const grovelink::RunPlan& plan,
                                       const double* values, grovelink::Proximities& proximities);

int run_on_distances(const char* metafile, const GivenDistances& given, const grovelink::CallOptions& options);

}  // namespace companion

// One whole call of grovelink: what main1 does, with the choices that main1
// takes from the environment given as arguments.
#pragma once

#include <functional>

#include "input/proximities.h"
#include "output/run_output.h"
#include "result_files.h"
#include "run/planning.h"

namespace grovelink {

// Reads the metafile, plans the run, loads the data and runs the merge
// loop; returns what main1 returns: 0, or -1 when the job could not be
// carried out.
int run_call(const char* metafile, const CallOptions& options);

// Fills a planned job's proximities; returns what reading its data file
// would: LoadStatus::ok, or why the job cannot go on.
using ProximityLoader = std::function<LoadStatus(const ClusterJob&, const RunPlan&, Proximities&)>;

// The same call with the proximities filled by `load` in place of the data
// file: for a caller that holds the numbers in memory already, exactly as
// the data file would have given them (the Python package's companion
// library). Everything else (metafile, plan, merges, result files) is as
// run_call does it.
int run_call(const char* metafile, const CallOptions& options, const ProximityLoader& load);

// The same call with `at_write_point` called at each moment of the writing
// of the result files (common::WritePoint): for tests that stop a call
// there and look at what it leaves.
int run_call_watched(const char* metafile, const CallOptions& options, const common::WritePointHook& at_write_point);

// A job whose settings the caller holds (no metafile is read), its
// proximities filled by `load` and its results handed to `output`, planned
// and run as run_call runs the job of a metafile: 0, or -1 when the job
// could not be carried out.
int run_job(const ClusterJob& job, const CallOptions& options, const ProximityLoader& load, RunOutput& output);

// The options main1 runs with: the fast search on every processor the
// process may run on, or on at most GROVELINK_THREADS threads when that
// variable holds a positive whole number.
CallOptions call_options_from_environment();

}  // namespace grovelink

// One whole call of grovelink: what main1 does, with the choices that main1
// takes from the environment given as arguments.
#pragma once

#include "run/planning.h"

namespace grovelink {

// Reads the metafile, plans the run, loads the data and runs the merge
// loop; returns what main1 returns: 0, or -1 when the job could not be
// carried out.
int run_call(const char* metafile, const CallOptions& options);

// The options main1 runs with: the fast search on every processor the
// process may run on, or on at most GROVELINK_THREADS threads when that
// variable holds a positive whole number.
CallOptions call_options_from_environment();

}  // namespace grovelink

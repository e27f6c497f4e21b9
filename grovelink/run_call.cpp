/*
 * Runs one grovelink call from its entry points down. run_call, run_call_watched and run_job each
 * wrap their work in guard_main1. run_steps reads the metafile into a GroveCall, whose members
 * live until the call returns, and hands result-file output to run_planned. run_planned plans,
 * loads through the given loader and runs the merges. call_options_from_environment fixes the
 * thread count main1 uses.
 */
#include "run_call.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input/cluster_job.h"
#include "run/engine.h"
#include "main1_guard.h"
#include "input/proximities.h"
#include "output/result_file_output.h"
#include "platform/worker_threads.h"

namespace grovelink {
namespace {

// Everything one call owns; released when the call returns, on every path.
struct GroveCall {
    ClusterJob job;
    Proximities proximities;
};

using common::main1_failed;

LoadStatus load_data_file(const ClusterJob& job, const RunPlan& plan, Proximities& proximities) {
    // The rows are read when the plan's first search form works on rows; with no forms, or a first
    // form on the triangle, the triangle is read with the plan's threads and block sizes.
    return plan.on_rows() ? load_data_rows(job, proximities.rows)
                          : load_proximities(job, proximities.triangle, plan.threads, plan.matrix_reading);
}

// Plans, loads and runs a job whose settings are in hand, handing its
// results to `output`.
int run_planned(const ClusterJob& job, Proximities& proximities, const CallOptions& options,
                const ProximityLoader& load, RunOutput& output) {
    // Every check that can refuse the job comes before any result is
    // touched: the plan's counts and memory, then the data itself.
    const RunPlan plan = plan_run(job, options);
    if (plan.status != PlanStatus::ok) return main1_failed;
    if (load(job, plan, proximities) != LoadStatus::ok) return main1_failed;

    // The data has been loaded and its status checked even when the method code starts no run, so
    // a bad data file still yields -1 here.
    if (!plan.linkage) return 0;
    return agglomerate(job, proximities, plan, output) == RunStatus::ok ? 0 : main1_failed;
}

int run_steps(const char* metafile, const CallOptions& options, const ProximityLoader& load,
              const common::WritePointHook& at_write_point) {
    GroveCall call;
    // A null metafile path is handled as one that cannot be opened, printing the same message.
    const MetafileStatus read = metafile ? read_metafile(metafile, call.job) : MetafileStatus::cannot_open;
    if (read == MetafileStatus::cannot_open) {
        std::fputs("Error reading metafile\n", stdout);
        std::fflush(stdout);
        return main1_failed;
    }
    // Only an unopenable metafile prints here; any other status that is not ok returns -1 without
    // output from this function.
    if (read != MetafileStatus::ok) return main1_failed;
    // The result-file output is built only once the metafile has been read.
    ResultFileOutput files(at_write_point, options.results_synced);
    return run_planned(call.job, call.proximities, options, load, files);
}

}  // namespace

int run_call(const char* metafile, const CallOptions& options) { return run_call(metafile, options, load_data_file); }

int run_call(const char* metafile, const CallOptions& options, const ProximityLoader& load) {
    // No write-point hook is given, so the result files are written without stops.
    return common::guard_main1([&] { return run_steps(metafile, options, load, {}); });
}

int run_call_watched(const char* metafile, const CallOptions& options, const common::WritePointHook& at_write_point) {
    return common::guard_main1([&] { return run_steps(metafile, options, load_data_file, at_write_point); });
}

int run_job(const ClusterJob& job, const CallOptions& options, const ProximityLoader& load, RunOutput& output) {
    return common::guard_main1([&] {
        Proximities proximities;
        return run_planned(job, proximities, options, load, output);
    });
}

CallOptions call_options_from_environment() {
    CallOptions options;
    options.threads = available_cores();
    if (const char* text = std::getenv("GROVELINK_THREADS")) {
        int cap = 0;
        const char* end = text + std::strlen(text);
        const auto parsed = std::from_chars(text, end, cap);
        // The variable can only lower the count. With 8 cores, "4" gives 4, while "16", "0", "-2"
        // or "4x" all keep 8.
        if (parsed.ec == std::errc() && parsed.ptr == end && cap > 0 && cap < options.threads) options.threads = cap;
    }
    return options;
}

}  // namespace grovelink

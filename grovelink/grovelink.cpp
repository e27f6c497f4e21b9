#include <cstdio>

#include "cluster_job.h"
#include "criteria.h"
#include "engine.h"
#include "grovelink.h"
#include "main1_guard.h"
#include "proximities.h"

namespace grovelink {
namespace {

// Everything one call owns; released when the call returns, on every path.
struct GroveCall {
    ClusterJob job;
    ProximityTriangle triangle;
};

using common::main1_failed;

int run_call(const char* metafile) {
    GroveCall call;
    const MetafileStatus read = metafile ? read_metafile(metafile, call.job) : MetafileStatus::cannot_open;
    if (read == MetafileStatus::cannot_open) {
        std::fputs("Error reading metafile\n", stdout);
        std::fflush(stdout);
        return main1_failed;
    }
    if (read != MetafileStatus::ok) return main1_failed;

    // Every check that can refuse the job comes before any result file is
    // touched: counts, memory, then the data file itself.
    const LinkageCriterion criterion = criterion_for_method(call.job.method);
    const std::uint64_t run_bytes = criterion ? run_table_bytes(call.job) : 0;
    if (check_job_size(call.job, run_bytes) != LoadStatus::ok) return main1_failed;
    if (load_proximities(call.job, call.triangle) != LoadStatus::ok) return main1_failed;

    if (!criterion) return 0;
    return agglomerate(call.job, call.triangle, criterion) == RunStatus::ok ? 0 : main1_failed;
}

}  // namespace
}  // namespace grovelink

extern "C" MAIN1_API int MAIN1_CALL main1(const char* metafile) {
    return common::guard_main1([metafile] { return grovelink::run_call(metafile); });
}

#include <cstdio>
#include <new>

#include "cluster_job.h"
#include "criteria.h"
#include "engine.h"
#include "grovelink.h"
#include "proximities.h"

namespace grovelink {
namespace {

// Everything one call owns; released when the call returns, on every path.
struct GroveCall {
    ClusterJob job;
    ProximityTriangle triangle;
};

constexpr int call_failed = -1;

int run_call(const char* metafile) {
    GroveCall call;
    const MetafileStatus read = metafile ? read_metafile(metafile, call.job) : MetafileStatus::cannot_open;
    if (read == MetafileStatus::cannot_open) {
        std::fputs("Error reading metafile\n", stdout);
        std::fflush(stdout);
        return call_failed;
    }
    if (read != MetafileStatus::ok) return call_failed;

    // Every check that can refuse the job comes before any result file is
    // touched: counts, memory, then the data file itself.
    const LinkageCriterion criterion = criterion_for_method(call.job.method);
    const std::uint64_t run_bytes = criterion ? run_table_bytes(call.job) : 0;
    if (check_job_size(call.job, run_bytes) != LoadStatus::ok) return call_failed;
    if (load_proximities(call.job, call.triangle) != LoadStatus::ok) return call_failed;

    if (!criterion) return 0;
    return agglomerate(call.job, call.triangle, criterion) == RunStatus::ok ? 0 : call_failed;
}

}  // namespace
}  // namespace grovelink

extern "C" GROVELINK_API int GROVELINK_CALL main1(const char* metafile) {
    try {
        return grovelink::run_call(metafile);
    } catch (const std::bad_alloc&) {
        return grovelink::call_failed;
    }
}

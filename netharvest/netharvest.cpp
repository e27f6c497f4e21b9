// The exported entry point: one run, with every exception kept inside.
#include "main1_guard.h"
#include "netharvest.h"
#include "run_call.h"

extern "C" MAIN1_API int MAIN1_CALL main1(const char* metafile) {
    return common::guard_main1([metafile] { return netharvest::run(metafile); });
}

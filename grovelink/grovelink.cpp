// The exported entry point: one call of grovelink with the options of the
// environment.
#include "grovelink.h"
#include "run_call.h"

extern "C" MAIN1_API int MAIN1_CALL main1(const char* metafile) {
    return grovelink::run_call(metafile, grovelink::call_options_from_environment());
}

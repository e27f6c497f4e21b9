// grovelink: agglomerative hierarchical cluster analysis driven by a metafile.
#pragma once

#include "main1_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Reads the twelve-line metafile at `metafile`, clusters the data it names
// and writes the four result files. Returns 0, or -1 when the job could not
// be carried out (see docs/grovelink.md for every case).
MAIN1_API int MAIN1_CALL main1(const char* metafile);

#ifdef __cplusplus
}
#endif

// netharvest: copies selected numbers from the files a training run left
// behind into one result column file, driven by a metafile.
#pragma once

#include "main1_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Reads the metafile at `metafile`, walks the network description file, the
// epoch log and the record files it names, and writes the result column
// file. Returns 0 after a complete run and -1 when the run could not be
// completed (see docs/netharvest.md for every case).
MAIN1_API int MAIN1_CALL main1(const char* metafile);

#ifdef __cplusplus
}
#endif

// netharvest: copies selected numbers from the files a training run left
// behind into one result column file, driven by a metafile.
#pragma once

#ifdef _WIN32
#define NETHARVEST_CALL __stdcall
#ifdef NETHARVEST_BUILDING
#define NETHARVEST_API __declspec(dllexport)
#else
#define NETHARVEST_API __declspec(dllimport)
#endif
#else
#define NETHARVEST_CALL
#define NETHARVEST_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Reads the metafile at `metafile`, walks the network description file, the
// epoch log and the record files it names, and writes the result column
// file. Returns 0 after a complete run and -1 when the run could not be
// completed (see docs/netharvest.md for every case).
NETHARVEST_API int NETHARVEST_CALL main1(const char* metafile);

#ifdef __cplusplus
}
#endif

// grovelink: agglomerative hierarchical cluster analysis driven by a metafile.
#pragma once

#ifdef _WIN32
#define GROVELINK_CALL __stdcall
#ifdef GROVELINK_BUILDING
#define GROVELINK_API __declspec(dllexport)
#else
#define GROVELINK_API __declspec(dllimport)
#endif
#else
#define GROVELINK_CALL
#define GROVELINK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Reads the twelve-line metafile at `metafile`, clusters the data it names
// and writes the four result files. Returns 0, or -1 when the job could not
// be carried out (see docs/grovelink.md for every case).
GROVELINK_API int GROVELINK_CALL main1(const char* metafile);

#ifdef __cplusplus
}
#endif

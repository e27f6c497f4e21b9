/* How both libraries export main1: by its plain name, with the standard
   calling convention of the platform's system libraries on 32-bit Windows,
   and its one declaration. A library defines MAIN1_BUILDING while it builds
   itself. */
#pragma once

#ifdef _WIN32
#define MAIN1_CALL __stdcall
#ifdef MAIN1_BUILDING
#define MAIN1_API __declspec(dllexport)
#else
#define MAIN1_API __declspec(dllimport)
#endif
#else
#define MAIN1_CALL
#define MAIN1_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The one function each library exports. It reads the metafile at
   `metafile` and carries out the job it describes; 0 when the job was done,
   -1 when it could not be (each library's header and document tell what
   its job is and every case). */
MAIN1_API int MAIN1_CALL main1(const char* metafile);

#ifdef __cplusplus
}
#endif

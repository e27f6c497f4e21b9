/* How both libraries export main1: by its plain name, with the standard
   calling convention of the platform's system libraries on 32-bit Windows.
   A library defines MAIN1_BUILDING while it builds itself. */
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

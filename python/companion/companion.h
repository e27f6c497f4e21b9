/* The companion library of the Python package (python/grovelink_netharvest):
   what the package needs of this project's C++ beside the two main1 entry
   points, loaded with ctypes. Linux builds only: the Windows folders hold
   the two DLLs alone, each exporting main1 and nothing else. */
#pragma once

#include <stdint.h>

#define COMPANION_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the data file of a grovelink job from `values` (layout 0: rows x
   columns values, row after row; 1: an n x n matrix, rows = columns = n, of
   which the part below the diagonal is written and 0 elsewhere; 2: the
   n(n - 1)/2 condensed distances, written as that part of an n x n matrix),
   each value as the shortest text that reads back as the same double, on as
   many threads as grovelink's main1 would use. Returns 0, or 1 when the file
   cannot be created, 2 when a write fails, 3 when memory runs out, 4 for a
   layout or counts out of range. */
COMPANION_API int companion_write_data(const char* path, const double* values, int32_t layout, int64_t rows,
                                       int64_t columns);

/* Plans a grovelink job by the rules main1 plans with, from the seven
   settings of metafile lines 6 to 12, against `budget_bytes` of memory (0:
   what this machine has available now, as main1 checks it). Returns 0 when
   main1 would take the job, 1 when it refuses its counts, 2 when the job is
   too large (for the distance table's indexing, or for the memory); stores
   the most objects that a job holding a distance table may have in
   `largest_indexed_objects`. */
COMPANION_API int companion_plan(const int32_t settings[7], uint64_t budget_bytes, int64_t* largest_indexed_objects);

/* The heights of the merges of a run over distances in memory, for methods
   0 (single linkage), 1 (complete linkage) and 3 (average between groups):
   the doubles the package's heights.py computes, bit for bit. `merges`
   holds n - 1 pairs (receiving, absorbed) of object numbers from 1, as the
   schedule file gives them; `values` the distances (layout 0: the n(n - 1)/2
   condensed distances; 1: an n x n matrix, read below its diagonal; 2: an
   n x n matrix with the same bits on both sides of its diagonal);
   `similarities` non-zero when each distance is 1 minus the value. Fills
   heights[0 .. n - 2] and returns 0; 1 when the merges are not those of a
   run of n objects, 3 when memory runs out, 4 for a method, layout or count
   out of range. */
COMPANION_API int companion_heights(const int64_t* merges, int64_t n, int32_t method, int32_t layout,
                                    const double* values, int32_t similarities, double* heights);

/* The arrays a run in memory fills (companion_run), each with room for the
   job's counts: n objects, t = top_count top-level clusters. Objects and
   clusters are numbered from 1, as in the result files. */
typedef struct CompanionResults {
    int64_t* merges;           /* 2 (n - 1): per step the receiving and the absorbed cluster's lowest object */
    double* heights;           /* n - 1: each merge's value, exact */
    double* schedule_heights;  /* n - 1: the same as the schedule file prints it (six decimals) */
    int64_t* leaf_order;       /* t: the top-level clusters in the dendrogram's left-to-right order */
    int64_t* membership;       /* n: the cluster of each object at the job's cluster count */
    int64_t* top_members;      /* n: the members of top-level cluster 1, then 2, ..., each in joining order */
    int64_t* top_starts;       /* t + 1: where each top-level cluster's members start in top_members */
    double* dendrogram;        /* 8 (t - 1): per merge among them four (x, height) points, as the file prints them */
    /* Filled: how many membership values, top-level clusters and leaves the
       run gave (a result file the run leaves empty gives none). */
    int64_t membership_written;
    int64_t top_cluster_count;
    int64_t leaf_count;
    /* Progress, for a caller that watches the run from another thread: the
       merges done so far, 0 until the first, n - 1 at the end. The run
       stores it atomically (relaxed) after each merge; an aligned 32-bit
       value is read whole on every processor this library is built for. */
    int32_t merges_done;
} CompanionResults;

/* Runs a grovelink job in memory: the seven settings of metafile lines 6 to
   12, the data in `values` (layout 0: rows x columns values, row after row,
   as settings[1] and settings[2] count them; 1: an n x n matrix, read below
   its diagonal; 2: the n(n - 1)/2 condensed distances), planned and run as
   main1 plans and runs the job of a metafile whose data file holds those
   numbers (companion_write_data), with every merge's value exact. The
   results go into `results`; with `result_paths` (the four result files, in
   the order of metafile lines 2 to 5) also into the files, byte for byte
   main1's. 0, or -1 when main1 would refuse the job or a result file cannot
   be written; -2 for arguments out of range. */
COMPANION_API int companion_run(const int32_t settings[7], const double* values, int32_t layout,
                                const char* const* result_paths, CompanionResults* results);

#ifdef __cplusplus
}
#endif

// grovelink: agglomerative hierarchical cluster analysis driven by a metafile.
//
// main1 (declared in main1_export.h) reads the twelve-line metafile at
// `metafile`, clusters the data it names and writes the four result files.
// It returns 0, or -1 when the job could not be carried out (see
// docs/grovelink.md for every case).
#pragma once

#include "main1_export.h"

// netharvest: copies selected numbers from the files a training run left
// behind into one result column file, driven by a metafile.
//
// main1 (declared in main1_export.h) reads the metafile at `metafile`, walks
// the network description file, the epoch log and the record files it names,
// and writes the result column file. It returns 0 after a complete run and -1
// when the run could not be completed (see docs/netharvest.md for every case).
#pragma once

#include "main1_export.h"

// The readers of the epoch log and the record files. Like the network file's
// reader, each is given its file open at the start and the result column
// file, writes its sections, and leaves both open; a fault keeps the lines
// written before it.
#pragma once

#include <cstdint>

#include "reading.h"
#include "result_column.h"
#include "status.h"

namespace netharvest {

// Section 3: the first real of each of `epoch_count` rows after the "EPOCH"
// header of the epoch log.
Status harvest_epoch_log(TokenFile& epoch_log, std::int32_t epoch_count, ResultColumn& result);

// Sections 4 to 6: passes over `skip` five-field records, then writes field 3
// of each of the next `take` records. Counts below 1 read nothing.
Status harvest_records(TokenFile& records, std::int64_t skip, std::int64_t take, ResultColumn& result);

// The records of the epoch record file that come before its last epoch:
// (`epoch_count` - 1) x `records_per_epoch`, exact in 64 bits for any pair of
// 32-bit counts.
std::int64_t records_before_last_epoch(std::int32_t epoch_count, std::int32_t records_per_epoch);

}  // namespace netharvest

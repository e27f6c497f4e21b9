// The reader of the network description file. Like every reader of the
// training program's files, it is given its file open at the start and the
// result column file, writes its sections, and leaves both open. A fault
// means the file did not hold what the reader needs; the lines written
// before it stay, and no line is written for a value that was not read.
#pragma once

#include "reading.h"
#include "result_column.h"
#include "status.h"

namespace netharvest {

// Sections 1 and 2 from the network description file: the expanded vector
// with its runs filled in, then the leading rows of the first matrix block
// of each matrix pair.
Status harvest_network_file(TokenFile& network, ResultColumn& result);

}  // namespace netharvest

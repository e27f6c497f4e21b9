// Large tables on large pages where the system offers them.
#pragma once

#include <cstddef>

namespace grovelink {

// Asks the system to back the untouched array at `data` with large pages:
// the triangle-sized tables are read across their whole length at every
// merge step, and with small pages nearly every such read misses the
// address translation cache. Only a hint; nothing changes where it is not
// taken.
void prefer_large_pages(void* data, std::size_t bytes);

}  // namespace grovelink

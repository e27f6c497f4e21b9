#include "platform/memory_budget.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace grovelink {
namespace {

#ifdef _WIN32
std::uint64_t available_memory_bytes() {
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return std::numeric_limits<std::uint64_t>::max();
    // A 32-bit process is bounded by its free address space as well.
    return std::min<std::uint64_t>(status.ullAvailPhys + status.ullAvailPageFile / 2, status.ullAvailVirtual);
}
#else
// MemAvailable counts what can be had without swapping; allocations beyond
// it would be granted lazily and end in the out-of-memory killer instead.
std::uint64_t available_memory_bytes() {
    if (std::FILE* info = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kib = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, info)) {
            found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
        }
        std::fclose(info);
        if (found) return static_cast<std::uint64_t>(kib) * 1024;
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0) return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    return std::numeric_limits<std::uint64_t>::max();
}
#endif

}  // namespace

std::uint64_t memory_budget_bytes() {
    const std::uint64_t addressable = std::numeric_limits<std::size_t>::max() / 2;
    return std::min(addressable, available_memory_bytes());
}

}  // namespace grovelink

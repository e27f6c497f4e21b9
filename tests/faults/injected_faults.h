// Faults injected into whole calls of main1, in a test program of its own:
// allocations that fail, and files whose reading fails part way. Both
// replace functions of the C and C++ runtimes for the whole program (the
// libraries call them through the program's own definitions), and both are
// off until a test turns them on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace faults {

// Allocations through operator new, counted from the last call of
// `fail_allocation`: the `ordinal`-th of them fails (1: the next one), as
// an allocation fails for lack of memory; 0 fails none, and counts on.
void fail_allocation(std::uint64_t ordinal);

// Allocations counted since `fail_allocation` was last called.
std::uint64_t allocations_counted();

// True when the program's own operator new is the one in use; a tool that
// takes allocation over for itself (valgrind) replaces it.
bool allocation_faults_available();

// True where a file's reading can be made to fail (a C library with
// fopencookie, such as glibc); elsewhere `fail_reads_after` has no effect.
bool read_faults_available();

// From now on, the file opened for reading under exactly this path
// delivers its first `good_bytes` bytes and then fails, as a disk that
// cannot read a sector does (EIO). Such a stream has no descriptor of its
// own, so a matrix in it is read through the stream, never in pieces at
// offsets: the reading that meets every failure the way the pieces must.
void fail_reads_after(const std::string& path, std::size_t good_bytes);

// Every file reads as it is again.
void clear_read_faults();

}  // namespace faults

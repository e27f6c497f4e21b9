#include "injected_faults.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>

// Where the C library renames fopen to fopen64 (large files on 32-bit
// systems) the streams are left as they are.
#if defined(__GLIBC__) && !(defined(__USE_FILE_OFFSET64) && !defined(__LP64__))
#define FAULTS_IN_READS 1
#include <dlfcn.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

namespace faults {
namespace {

std::atomic<std::uint64_t> counted{0};
std::atomic<std::uint64_t> failing{0};

// True when this allocation is the one to fail.
bool allocation_fails() {
    const std::uint64_t ordinal = counted.fetch_add(1) + 1;
    return ordinal == failing.load();
}

void* allocate(std::size_t size) {
    if (allocation_fails()) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void fail_allocation(std::uint64_t ordinal) {
    counted.store(0);
    failing.store(ordinal);
}

std::uint64_t allocations_counted() { return counted.load(); }

bool allocation_faults_available() {
    // Called by name, not through a new-expression, which a compiler may
    // leave out.
    fail_allocation(0);
    ::operator delete(::operator new(1));
    return allocations_counted() == 1;
}

}  // namespace faults

// The program's own allocation functions, which the libraries use too.
void* operator new(std::size_t size) {
    if (void* memory = faults::allocate(size)) return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return faults::allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return faults::allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

#if FAULTS_IN_READS
namespace faults {
namespace {

std::mutex faults_lock;
// Looked up by the C string an open is given, without making a string of
// it: an open must not allocate, or it would count as an allocation.
using FaultsByPath = std::map<std::string, std::size_t, std::less<>>;
FaultsByPath& read_faults() {
    static FaultsByPath paths;
    return paths;
}

// A file read through its own stream, that fails once `good_bytes` have
// been delivered.
struct FailingRead {
    FILE* file;
    std::size_t good_bytes;
    std::size_t delivered = 0;
};

ssize_t read_until_fault(void* cookie, char* buffer, std::size_t size) {
    auto* read = static_cast<FailingRead*>(cookie);
    if (read->delivered == read->good_bytes) {
        errno = EIO;
        return -1;
    }
    const std::size_t wanted = std::min(size, read->good_bytes - read->delivered);
    const std::size_t got = std::fread(buffer, 1, wanted, read->file);
    read->delivered += got;
    if (got == 0 && wanted > 0) {
        // The file ends before its fault: the end of the file is seen.
        return std::ferror(read->file) ? -1 : 0;
    }
    return static_cast<ssize_t>(got);
}

int close_failing_read(void* cookie) {
    auto* read = static_cast<FailingRead*>(cookie);
    const int closed = std::fclose(read->file);
    delete read;
    return closed;
}

using OpenFunction = FILE* (*)(const char*, const char*);

OpenFunction next_open(const char* name) {
    return reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, name));
}

// Opens as the C library would, or, for a path whose reading is to fail,
// the same file behind a stream that fails part way.
FILE* open_file(OpenFunction library_open, const char* path, const char* mode) {
    std::size_t good_bytes = 0;
    {
        const std::lock_guard<std::mutex> held(faults_lock);
        const auto found = read_faults().find(path);
        if (found == read_faults().end() || std::strchr(mode, 'r') == nullptr || std::strchr(mode, '+') != nullptr) {
            return library_open(path, mode);
        }
        good_bytes = found->second;
    }
    FILE* file = library_open(path, mode);
    if (!file) return nullptr;
    auto* read = new FailingRead{file, good_bytes};
    FILE* failing = fopencookie(read, mode, {read_until_fault, nullptr, nullptr, close_failing_read});
    if (!failing) close_failing_read(read);
    return failing;
}

}  // namespace

bool read_faults_available() { return true; }

void fail_reads_after(const std::string& path, std::size_t good_bytes) {
    const std::lock_guard<std::mutex> held(faults_lock);
    read_faults()[path] = good_bytes;
}

void clear_read_faults() {
    const std::lock_guard<std::mutex> held(faults_lock);
    read_faults().clear();
}

}  // namespace faults

// The program's own fopen, which the libraries call too.
extern "C" __attribute__((visibility("default"))) FILE* fopen(const char* path, const char* mode) {
    static const faults::OpenFunction library_open = faults::next_open("fopen");
    return faults::open_file(library_open, path, mode);
}
extern "C" __attribute__((visibility("default"))) FILE* fopen64(const char* path, const char* mode) {
    static const faults::OpenFunction library_open = faults::next_open("fopen64");
    return faults::open_file(library_open, path, mode);
}
#else
namespace faults {

// Without fopencookie no stream can be made to fail part way.
bool read_faults_available() { return false; }
void fail_reads_after(const std::string&, std::size_t) {}
void clear_read_faults() {}

}  // namespace faults
#endif

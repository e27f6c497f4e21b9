// Sizes beyond 2 GiB are looked at on 32-bit systems too.
#ifndef _WIN32
#define _FILE_OFFSET_BITS 64
#endif

#include "platform/file_ranges.h"

#ifdef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#endif

namespace grovelink {

#ifdef _WIN32

std::optional<std::uint64_t> regular_file_size(const char* path) {
    struct _stat64 status;
    // Only a regular file with a nonnegative size gives a value; a failed stat, a directory or a
    // device gives nothing.
    if (_stat64(path, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG || status.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

// The streams' own reads serve; nothing is read at offsets.
std::optional<FileRanges> FileRanges::of(std::FILE*) { return std::nullopt; }

// Always nothing; `of` never yields a FileRanges here, so callers read through the stream.
std::optional<std::size_t> FileRanges::read(std::uint64_t, char*, std::size_t) const { return std::nullopt; }

#else

std::optional<std::uint64_t> regular_file_size(const char* path) {
    struct stat status;
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

std::optional<FileRanges> FileRanges::of(std::FILE* stream) {
    const int descriptor = fileno(stream);
    // The stream must stand at offset 0; a stream that has already moved would disagree with reads
    // made at offsets.
    if (descriptor < 0 || std::ftell(stream) != 0) return std::nullopt;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) return std::nullopt;
    // The size is fixed at this moment; a file that grows later keeps the size seen here.
    return FileRanges(descriptor, static_cast<std::uint64_t>(status.st_size));
}

std::optional<std::size_t> FileRanges::read(std::uint64_t offset, char* into, std::size_t size) const {
    std::size_t got = 0;
    while (got < size) {
        const std::uint64_t at = offset + got;
        // An offset beyond what off_t can hold cannot be passed to pread, so the read fails
        // instead of wrapping.
        if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return std::nullopt;
        const ssize_t read = pread(descriptor_, into + got, size - got, static_cast<off_t>(at));
        if (read < 0) {
            // A read cut short by a signal is simply retried.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // Zero means end of file: the bytes gathered so far are returned, so 100 bytes asked at
        // offset 950 of a 1000-byte file give 50.
        if (read == 0) break;
        got += static_cast<std::size_t>(read);
    }
    return got;
}

#endif

}  // namespace grovelink

// Reads of an open file at offsets of the reader's choosing, which several
// threads make at once without moving the stream: how a large data file is
// read on every core. Where the system offers no such reads (Windows here,
// a pipe, a stream without a descriptor of its own), nothing is had and the
// file is read through its stream, front to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace grovelink {

// The size of the regular file `path` names; nothing for a name that does
// not exist or names something else (a pipe, a device), whose size is not
// known before it is read.
std::optional<std::uint64_t> regular_file_size(const char* path);

class FileRanges {
public:
    // The file behind `stream`, when it is a regular file that offers reads
    // at offsets and the stream stands at its start with nothing read.
    static std::optional<FileRanges> of(std::FILE* stream);

    // The file's size when `of` looked.
    std::uint64_t size() const { return size_; }

    // Reads up to `size` bytes at `offset` into `into`; the count read, less
    // than `size` only at the end of the file; nothing when a read fails.
    std::optional<std::size_t> read(std::uint64_t offset, char* into, std::size_t size) const;

private:
    FileRanges(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}

    int descriptor_;
    std::uint64_t size_;
};

}  // namespace grovelink

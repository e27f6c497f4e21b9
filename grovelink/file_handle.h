// Owning handle of a C stream, closed on every path.
#pragma once

#include <cstdio>
#include <memory>

namespace grovelink {

struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using StreamHandle = std::unique_ptr<std::FILE, StreamCloser>;

// Opens for reading bytes as they stand; line ends are handled by the readers.
inline StreamHandle open_for_reading(const char* path) { return StreamHandle(std::fopen(path, "rb")); }

}  // namespace grovelink

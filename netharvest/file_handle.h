// Owning handle of a C stream: the stream is closed on every path.
#pragma once

#include <cstdio>
#include <memory>

namespace netharvest {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Files are read as the bytes they hold; the readers deal with line ends
// themselves, so that every platform reads a file alike.
inline FileHandle open_for_reading(const char* path) { return FileHandle(std::fopen(path, "rb")); }

// Creates or empties the file; line ends are written by the writer as the
// platform's text line end.
inline FileHandle open_for_writing(const char* path) { return FileHandle(std::fopen(path, "wb")); }

// Closes the file now and tells whether the close succeeded.
inline bool close_now(FileHandle& file) {
    if (!file) return true;
    return std::fclose(file.release()) == 0;
}

}  // namespace netharvest

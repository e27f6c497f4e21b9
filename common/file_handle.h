// Owning handle of a C stream: the stream is closed on every path.
#pragma once

#include <cstdio>
#include <memory>

namespace common {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens for reading the bytes as they stand; the readers deal with line
// ends themselves, so that every platform reads a file alike.
FileHandle open_for_reading(const char* path);

// Creates or empties the file; line ends are written by the writer as the
// platform's text line end.
FileHandle open_for_writing(const char* path);

// Closes the file now and tells whether the close succeeded; true when
// there was no file.
bool close_now(FileHandle& file);

}  // namespace common

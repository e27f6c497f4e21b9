// Owning handle of a C stream: the stream is closed on every path.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>

namespace common {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens for reading the bytes as they stand; the readers deal with line
// ends and the end mark themselves, so that every platform reads a file
// alike.
FileHandle open_for_reading(const char* path);

// The byte that ends a file read as text, as a text-mode stream on Windows
// reads it (Ctrl-Z): nothing from it on is read, on every platform.
inline constexpr char text_end_mark = '\x1a';

// Creates or empties the file; line ends are written by the writer as the
// platform's text line end.
FileHandle open_for_writing(const char* path);

// A file opened for writing with its content still in place, and whether
// the open created it.
struct KeptFile {
    FileHandle file;
    bool created = false;
};

// Opens an existing file for writing without changing it, or creates it
// empty when there is no file of that name; nothing when it can be neither
// opened nor created for writing. A name that exists but cannot be opened
// for writing (a folder, a read-only file) is never created over.
std::optional<KeptFile> open_keeping_content(const char* path);

// Empties a file opened by `open_keeping_content` and leaves it positioned
// at its start; false when it holds content that cannot be removed. A
// stream that cannot seek (a device, a pipe) holds no earlier content and is
// left as it is.
bool empty_file(std::FILE* file);

// Closes the file now and tells whether the close succeeded; true when
// there was no file.
bool close_now(FileHandle& file);

}  // namespace common

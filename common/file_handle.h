// Owning handle of a C stream: the stream is closed on every path.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "file_identity.h"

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
// platform's text line end. The stream has no buffer of its own: the writer
// gathers its lines itself.
FileHandle open_for_writing(const char* path);

// A file that an open created: where it was created (the name given, or
// the name a symbolic link to nothing led to) and which file it is.
struct CreatedFile {
    std::string path;
    FileIdentity identity;
};

// A file opened for writing with its content still in place, and, when the
// open created it, the file it created.
struct KeptFile {
    FileHandle file;
    std::optional<CreatedFile> created;
};

// Opens an existing file for writing at its start, without changing it, or
// creates it empty when there is no file of that name; nothing when it can
// be neither. A pipe opens for writing alone, so that the open waits for a
// reader, as a stream opened for writing does. Never opens for appending: a file that only takes appends
// (append-only on Linux) cannot be emptied, so it is refused here, before
// any other file of a set has been touched. A new file is created only where
// no file of that name exists, and it is known to be the call's own: a
// symbolic link that leads to no file is followed, as opening for writing
// follows it, and the file is created where the link leads (never over the
// link). Like `open_for_writing`, the stream has no buffer of its own.
std::optional<KeptFile> open_keeping_content(const char* path);

// An existing file opened for writing at its start without changing it, as
// `open_keeping_content` opens one; nothing when no file of that name opens
// so (errno tells why).
FileHandle open_existing_for_writing(const char* path);

// A new file at `path` where no file of that name exists (a name that
// exists, a symbolic link included, is never opened or followed); nothing,
// with errno telling why, when it cannot be created.
FileHandle create_exclusive(const char* path);

// Removes the file that `open_keeping_content` created, once closed, if its
// name still stands for that very file; any other file, and a link, stays.
void remove_created_file(const CreatedFile& created);

// Empties a file opened by `open_keeping_content` and leaves it positioned
// at its start; false when it holds content that cannot be removed. A
// stream that cannot seek (a device, a pipe) holds no earlier content and is
// left as it is.
bool empty_file(std::FILE* file);

// Closes the file now and tells whether the close succeeded; true when
// there was no file.
bool close_now(FileHandle& file);

// Asks the system to put what was written to the file on its disk before
// it returns; false when it cannot.
bool sync_to_disk(std::FILE* file);

// The name at the end of a chain of symbolic links that starts at `path`:
// the path itself when it is no link, and where the last link leads (a
// relative link read from the folder it stands in) whether or not a file
// exists there. Nothing for a chain longer than the system itself follows
// or a link that cannot be read. Windows follows no links to nothing, and
// names the path itself.
std::optional<std::string> link_chain_end(const char* path);

}  // namespace common

#include "file_handle.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace common {
namespace {

// Cuts an open file to length 0 through its descriptor.
bool truncate_to_nothing(std::FILE* file) {
#ifdef _WIN32
    return _chsize(_fileno(file), 0) == 0;
#else
    return ftruncate(fileno(file), 0) == 0;
#endif
}

}  // namespace

FileHandle open_for_reading(const char* path) { return FileHandle(std::fopen(path, "rb")); }

FileHandle open_for_writing(const char* path) { return FileHandle(std::fopen(path, "wb")); }

std::optional<KeptFile> open_keeping_content(const char* path) {
    // "r+" opens only a file that exists, and changes nothing in it.
    errno = 0;
    if (FileHandle existing{std::fopen(path, "r+b")}) return KeptFile{std::move(existing), false};
    // Only where no such name exists is the file created.
    if (errno == ENOENT) {
        if (FileHandle created{std::fopen(path, "wb")}) return KeptFile{std::move(created), true};
        return std::nullopt;
    }
    // A file that may be written but not read opens for appending, which
    // changes nothing either; a folder or a file that may not be written
    // fails here too. Every write goes to the end, which after emptying is
    // where a writer writes anyway.
    if (FileHandle write_only{std::fopen(path, "ab")}) return KeptFile{std::move(write_only), false};
    return std::nullopt;
}

bool empty_file(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return true;
    // ftell fails beyond the range of long (a file of 2 GiB and more where
    // long has 32 bits): such a file is not empty either.
    if (std::ftell(file) == 0) return true;
    return truncate_to_nothing(file) && std::fseek(file, 0, SEEK_SET) == 0;
}

bool close_now(FileHandle& file) {
    if (!file) return true;
    return std::fclose(file.release()) == 0;
}

}  // namespace common

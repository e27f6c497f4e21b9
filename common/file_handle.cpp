#include "file_handle.h"

#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace common {
namespace {

#ifdef _WIN32
constexpr int binary = _O_BINARY;
constexpr int new_file_permissions = _S_IREAD | _S_IWRITE;
int open_descriptor(const char* path, int flags) { return _open(path, flags | binary, new_file_permissions); }
void close_descriptor(int descriptor) { _close(descriptor); }
std::FILE* stream_of(int descriptor, const char* mode) { return _fdopen(descriptor, mode); }
bool truncate_to_nothing(std::FILE* file) { return _chsize(_fileno(file), 0) == 0; }
#else
constexpr int new_file_permissions = 0666;  // less the process's umask, as fopen creates
int open_descriptor(const char* path, int flags) { return open(path, flags, new_file_permissions); }
void close_descriptor(int descriptor) { close(descriptor); }
std::FILE* stream_of(int descriptor, const char* mode) { return fdopen(descriptor, mode); }
bool truncate_to_nothing(std::FILE* file) { return ftruncate(fileno(file), 0) == 0; }
#endif

// A stream over an open descriptor, without a buffer of its own; nothing,
// and the descriptor closed, when no stream can be had.
FileHandle unbuffered_stream(int descriptor, const char* mode) {
    if (descriptor < 0) return nullptr;
    FileHandle file{stream_of(descriptor, mode)};
    if (!file) {
        close_descriptor(descriptor);
        return nullptr;
    }
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return file;
}

// An existing file, for writing at its start with nothing removed: for
// reading and writing, or, for a file that may be written but not read, for
// writing alone. errno tells why when nothing opens.
FileHandle open_existing(const char* path) {
    errno = 0;
    if (FileHandle file = unbuffered_stream(open_descriptor(path, O_RDWR), "r+b")) return file;
    if (errno != EACCES) return nullptr;
    return unbuffered_stream(open_descriptor(path, O_WRONLY), "wb");
}

// A new file where no file of that name exists; a name that exists, a
// symbolic link included, is never opened or followed here.
FileHandle create_new(const char* path) {
    errno = 0;
    return unbuffered_stream(open_descriptor(path, O_WRONLY | O_CREAT | O_EXCL), "wb");
}

}  // namespace

FileHandle open_for_reading(const char* path) { return FileHandle(std::fopen(path, "rb")); }

FileHandle open_for_writing(const char* path) {
    FileHandle file{std::fopen(path, "wb")};
    if (file) std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return file;
}

std::optional<KeptFile> open_keeping_content(const char* path) {
    if (FileHandle existing = open_existing(path)) return KeptFile{std::move(existing), std::nullopt};
    if (errno != ENOENT) return std::nullopt;
    if (FileHandle created = create_new(path)) {
        // Its identity marks it as this call's own, to be removed again only
        // while the name still stands for it.
        std::optional<FileIdentity> identity = regular_file_identity(created.get());
        if (identity) return KeptFile{std::move(created), identity};
        // Not to be had for a file just made (it cannot happen): the name
        // was free, so what stands there now is this call's own.
        created.reset();
        std::remove(path);
        return std::nullopt;
    }
    // The name exists now although it did not a moment ago: either another
    // process created the file in between, and it opens now, or the name is
    // a symbolic link to nothing, which stays refused.
    if (errno != EEXIST) return std::nullopt;
    if (FileHandle existing = open_existing(path)) return KeptFile{std::move(existing), std::nullopt};
    return std::nullopt;
}

void remove_created_file(const char* path, const FileIdentity& created) {
    if (regular_file_identity(path, Links::not_followed) == created) std::remove(path);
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

// Files of 2 GiB and more, and inode numbers beyond 32 bits (XFS, btrfs),
// are looked at on 32-bit systems too: the 64-bit forms of stat and open.
#ifndef _WIN32
#define _FILE_OFFSET_BITS 64
#endif

#include "file_handle.h"

#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>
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
bool is_pipe(const char*) { return false; }
#else
constexpr int new_file_permissions = 0666;  // less the process's umask, as fopen creates
int open_descriptor(const char* path, int flags) { return open(path, flags, new_file_permissions); }
void close_descriptor(int descriptor) { close(descriptor); }
std::FILE* stream_of(int descriptor, const char* mode) { return fdopen(descriptor, mode); }
bool truncate_to_nothing(std::FILE* file) { return ftruncate(fileno(file), 0) == 0; }
// A pipe (FIFO) opened for reading and writing would never wait for a
// reader: what is written would stay in the pipe and be lost.
bool is_pipe(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 && S_ISFIFO(status.st_mode);
}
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
    if (is_pipe(path)) return unbuffered_stream(open_descriptor(path, O_WRONLY), "wb");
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

// Creates the file at `path` where no file of that name exists, and takes
// its identity, which marks it as the call's own.
std::optional<KeptFile> create_own(std::string path) {
    FileHandle created = create_new(path.c_str());
    if (!created) return std::nullopt;
    if (std::optional<FileIdentity> identity = regular_file_identity(created.get())) {
        return KeptFile{std::move(created), CreatedFile{std::move(path), *identity}};
    }
    // Not to be had for a file just made (it cannot happen): the name was
    // free, so what stands there now is this call's own.
    created.reset();
    std::remove(path.c_str());
    return std::nullopt;
}

#ifndef _WIN32
// The text of the symbolic link `path`; nothing when it cannot be read.
std::optional<std::string> link_text(const std::string& path) {
    std::vector<char> text(256);
    for (;;) {
        const ssize_t length = readlink(path.c_str(), text.data(), text.size());
        if (length < 0) return std::nullopt;
        if (static_cast<std::size_t>(length) < text.size()) return std::string(text.data(), length);
        text.resize(text.size() * 2);
    }
}
#endif

#ifdef _WIN32
// Links that lead nowhere are not followed on Windows.
std::optional<std::string> where_a_link_to_nothing_leads(const char*) { return std::nullopt; }
#else
// When `path` is a symbolic link, or a chain of them, that ends at a name
// where no file exists: that name, where opening `path` for writing would
// create the file. Nothing for any other path.
std::optional<std::string> where_a_link_to_nothing_leads(const char* path) {
    struct stat status;
    if (lstat(path, &status) != 0 || !S_ISLNK(status.st_mode)) return std::nullopt;
    std::optional<std::string> end = link_chain_end(path);
    if (!end || lstat(end->c_str(), &status) == 0 || errno != ENOENT) return std::nullopt;
    return end;
}
#endif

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
    if (std::optional<KeptFile> created = create_own(path)) return created;
    // The name exists now although no file opened under it a moment ago:
    // either another process created the file in between, and it opens now,
    // or the name is a symbolic link to nothing, and the file is created
    // where the link leads.
    if (errno != EEXIST) return std::nullopt;
    if (FileHandle existing = open_existing(path)) return KeptFile{std::move(existing), std::nullopt};
    if (std::optional<std::string> target = where_a_link_to_nothing_leads(path)) return create_own(std::move(*target));
    return std::nullopt;
}

FileHandle open_existing_for_writing(const char* path) { return open_existing(path); }

FileHandle create_exclusive(const char* path) { return create_new(path); }

void remove_created_file(const CreatedFile& created) {
    if (regular_file_identity(created.path.c_str(), Links::not_followed) == created.identity) {
        std::remove(created.path.c_str());
    }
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

#ifdef _WIN32
bool sync_to_disk(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

std::optional<std::string> link_chain_end(const char* path) { return std::string(path); }
#else
bool sync_to_disk(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

std::optional<std::string> link_chain_end(const char* path) {
    constexpr int links_followed_at_most = 40;
    std::string name = path;
    for (int links = 0; links <= links_followed_at_most; ++links) {
        struct stat status;
        if (lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return name;
        std::optional<std::string> target = link_text(name);
        if (!target || target->empty()) return std::nullopt;
        // A relative link is read from the folder the link stands in.
        const std::size_t folder_end = name.rfind('/');
        if ((*target)[0] != '/' && folder_end != std::string::npos) target->insert(0, name, 0, folder_end + 1);
        name = std::move(*target);
    }
    return std::nullopt;
}
#endif

}  // namespace common

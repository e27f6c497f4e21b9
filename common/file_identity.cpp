// Inode numbers beyond 32 bits (XFS, btrfs) are looked at on 32-bit systems
// too: the 64-bit form of stat, for this file alone.
#ifndef _WIN32
#define _FILE_OFFSET_BITS 64
#endif

#include "file_identity.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace common {

#ifdef _WIN32
namespace {

// A regular file on a disk: not a folder, a device or a pipe, and, where
// links are not followed, not a link (a reparse point) either.
std::optional<FileIdentity> identity_of_handle(HANDLE handle, Links links) {
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) return std::nullopt;
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
    if (links == Links::not_followed && (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return std::nullopt;
    }
    return FileIdentity{information.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

}  // namespace

std::optional<FileIdentity> regular_file_identity(const char* path, Links links) {
    // No access is asked for: the handle only reads the file's attributes,
    // so it opens whatever sharing others have asked for.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (links == Links::not_followed ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<FileIdentity> identity = identity_of_handle(handle, links);
    CloseHandle(handle);
    return identity;
}

std::optional<FileIdentity> regular_file_identity(std::FILE* file) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return identity_of_handle(handle, Links::followed);
}
#else
namespace {

std::optional<FileIdentity> identity_of_status(const struct stat& status) {
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

std::optional<FileIdentity> regular_file_identity(const char* path, Links links) {
    struct stat status;
    const int looked = links == Links::followed ? stat(path, &status) : lstat(path, &status);
    if (looked != 0) return std::nullopt;
    return identity_of_status(status);
}

std::optional<FileIdentity> regular_file_identity(std::FILE* file) {
    struct stat status;
    if (fstat(fileno(file), &status) != 0) return std::nullopt;
    return identity_of_status(status);
}
#endif

}  // namespace common

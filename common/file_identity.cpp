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
#include <cstring>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace common {

#ifdef _WIN32
namespace {

// Whether a file's attributes are a regular file's: not a folder, and,
// where links are not followed, not a link (a reparse point) either.
bool regular_attributes(DWORD attributes, Links links) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    return links == Links::followed || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The volume's serial number (32 bits) and the file's 64-bit index, which
// every Windows has.
std::optional<FileIdentity> identity_by_file_index(HANDLE handle, Links links) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) return std::nullopt;
    if (!regular_attributes(information.dwFileAttributes, links)) return std::nullopt;
    return FileIdentity{information.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

// A regular file on a disk: not a device or a pipe, with regular
// attributes. Its identity is the volume's 64-bit serial number and the
// file's 128-bit id (FILE_ID_INFO), unique on every file system that keeps
// such ids, ReFS among them, where the 64-bit index need not be; it also
// asks less of the system than the index, whose query takes the volume's
// whole description. Windows before 8, and file systems without these ids,
// refuse the query, and the index serves there. Every name of one file
// gets its identity the same way, as the file system decides.
std::optional<FileIdentity> identity_of_handle(HANDLE handle, Links links) {
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
    FILE_ATTRIBUTE_TAG_INFO tag;
    FILE_ID_INFO id;
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
        !GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        return identity_by_file_index(handle, links);
    }
    if (!regular_attributes(tag.FileAttributes, links)) return std::nullopt;
    std::uint64_t halves[2];
    static_assert(sizeof halves == sizeof id.FileId.Identifier);
    std::memcpy(halves, id.FileId.Identifier, sizeof halves);
    return FileIdentity{id.VolumeSerialNumber, halves[0], halves[1]};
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

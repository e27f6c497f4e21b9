// Which file a name or an open stream stands for, whatever the name it is
// reached by: the same file under two paths (a hard link, a symbolic link,
// "./a" and "a") has one identity.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

namespace common {

// The file system's own numbers for a file: device and inode on POSIX
// systems, volume serial number and file id on Windows, where a file id
// may take 128 bits (`index` the low half, `index_high` the high one; 0
// wherever ids take 64 bits or fewer).
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::uint64_t index_high = 0;
    bool operator==(const FileIdentity&) const = default;
};

enum class Links { followed, not_followed };

// The identity of the regular file that `path` names; nothing when the name
// does not exist, cannot be looked at, or names something else (a folder, a
// device, a pipe; and, with Links::not_followed, a symbolic link itself).
std::optional<FileIdentity> regular_file_identity(const char* path, Links links = Links::followed);

// The identity of the regular file an open stream writes or reads.
std::optional<FileIdentity> regular_file_identity(std::FILE* file);

}  // namespace common

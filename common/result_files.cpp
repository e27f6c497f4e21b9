// Files of 2 GiB and more, and inode numbers beyond 32 bits (XFS, btrfs),
// are looked at on 32-bit systems too: the 64-bit forms of stat and open.
#ifndef _WIN32
#define _FILE_OFFSET_BITS 64
#endif

#include "result_files.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "file_identity.h"

namespace common {
namespace {

// What a result path stands for before the call touches it.
enum class Kind {
    absent,    // no file yet: the result is staged and moved there, creating it
    regular,   // a regular file of one name: staged and moved over it
    shared,    // a regular file with other hard links: a move would part it from them, so written in place
    other,     // a device or a pipe: written in place, and it may stand for several results
    unusable,  // a folder, or what cannot be looked at: opened in place, which refuses it
};

// Which file two result paths must not both name: a file's identity, or,
// for a name where no file exists yet, its folder's identity and the name.
struct Place {
    FileIdentity identity;
    std::string name;
    bool operator==(const Place&) const = default;
};

struct Look {
    Kind kind = Kind::unusable;
    std::string target;  // the end of a chain of symbolic links
    Place place;
    unsigned mode = 0;
#ifndef _WIN32
    uid_t owner = 0;
    gid_t group = 0;
#endif
};

bool may_repeat(Kind kind) { return kind == Kind::other || kind == Kind::unusable; }

#ifdef _WIN32
constexpr char separators[] = "/\\:";

Look look_at(const std::string& path) {
    Look look;
    look.target = path;
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return look;
        // Names are told apart without regard to case, as the file system
        // does; the mapping is kernel32's own, so that the DLL imports
        // nothing beyond KERNEL32 and the C runtime.
        char full[MAX_PATH * 4];
        const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
        if (length == 0 || length >= sizeof full) return look;
        char upper[MAX_PATH * 4];
        const int mapped = LCMapStringA(LOCALE_INVARIANT, LCMAP_UPPERCASE, full, static_cast<int>(length), upper,
                                        static_cast<int>(sizeof upper));
        if (mapped <= 0) return look;
        look.place.name.assign(upper, static_cast<std::size_t>(mapped));
        look.kind = Kind::absent;
        return look;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        look.kind = Kind::other;
    } else if (GetFileInformationByHandle(handle, &information) &&
               !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (const std::optional<FileIdentity> identity = regular_file_identity(path.c_str())) {
            look.place.identity = *identity;
            look.kind = information.nNumberOfLinks > 1 ? Kind::shared : Kind::regular;
        }
        // A symbolic link is replaced where it leads, and stays a link.
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            char final_path[MAX_PATH * 4];
            const DWORD length = GetFinalPathNameByHandleA(handle, final_path, sizeof final_path, 0);
            if (length > 0 && length < sizeof final_path) look.target.assign(final_path, length);
        }
    }
    CloseHandle(handle);
    return look;
}

int process_number() { return _getpid(); }

// A replace keeps the target's attributes and security; where the file
// system offers none, or no target exists, the move replaces it, written
// through to the disk before it returns.
bool move_over(const std::string& staged, const std::string& target, bool target_exists) {
    if (target_exists &&
        ReplaceFileA(target.c_str(), staged.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        return true;
    }
    return MoveFileExA(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void take_over_permissions(std::FILE*, const Look&) {}
void sync_folder(const char*) {}
#else
constexpr char separators[] = "/";

Look look_at(const std::string& path) {
    Look look;
    std::optional<std::string> end = link_chain_end(path.c_str());
    look.target = end ? std::move(*end) : path;
    if (!end) return look;
    struct stat status;
    if (stat(look.target.c_str(), &status) != 0) {
        if (errno != ENOENT) return look;
        const std::size_t folder_end = look.target.rfind('/');
        const std::string folder = folder_end == std::string::npos ? "." : look.target.substr(0, folder_end + 1);
        if (stat(folder.c_str(), &status) != 0) return look;
        look.place = {{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
                      look.target.substr(folder_end == std::string::npos ? 0 : folder_end + 1)};
        look.kind = Kind::absent;
        return look;
    }
    if (S_ISDIR(status.st_mode)) return look;
    if (!S_ISREG(status.st_mode)) {
        look.kind = Kind::other;
        return look;
    }
    look.place.identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    look.kind = status.st_nlink > 1 ? Kind::shared : Kind::regular;
    look.mode = status.st_mode & 07777;
    look.owner = status.st_uid;
    look.group = status.st_gid;
    return look;
}

int process_number() { return static_cast<int>(getpid()); }

bool move_over(const std::string& staged, const std::string& target, bool) {
    return std::rename(staged.c_str(), target.c_str()) == 0;
}

// The new file takes the place of the old with its permission bits, and,
// where the process may give it, its owner.
void take_over_permissions(std::FILE* file, const Look& look) {
    if (look.kind != Kind::regular) return;
    if (fchown(fileno(file), look.owner, look.group) != 0) {
        // Only a privileged process may give a file away: the file stays the caller's.
    }
    fchmod(fileno(file), look.mode);
}

// The moves themselves reach the disk: the folder's own record is synced.
void sync_folder(const char* folder) {
    const int descriptor = open(folder, O_RDONLY | O_DIRECTORY);
    if (descriptor < 0) return;
    fsync(descriptor);
    close(descriptor);
}
#endif

// Where the folder part of a path ends: the length of "dir/" in
// "dir/name", 0 for a bare name.
std::size_t folder_length(const std::string& path) {
    const std::size_t last = path.find_last_of(separators);
    return last == std::string::npos ? 0 : last + 1;
}

// Room for the process and call numbers of a staged name.
constexpr std::size_t number_room = 2 * 24 + 8;

// Writes the staged name of `target` into `staged`, whose room was had in
// advance: no allocation once files are being made.
void name_staged(std::string& staged, const std::string& target, unsigned long number) {
    const std::size_t folder = folder_length(target);
    char process[24];
    char call[24];
    const char* const process_end = std::to_chars(process, process + sizeof process, process_number()).ptr;
    const char* const call_end = std::to_chars(call, call + sizeof call, number).ptr;
    const auto process_length = static_cast<std::size_t>(process_end - process);
    const auto call_length = static_cast<std::size_t>(call_end - call);
    const std::size_t leaf = target.size() - folder;
    const std::size_t end_length = sizeof staged_file_end - 1;
    staged.resize(folder + 1 + leaf + 1 + process_length + 1 + call_length + end_length);
    char* out = staged.data();
    const auto put = [&out](const char* from, std::size_t length) {
        std::memcpy(out, from, length);
        out += length;
    };
    put(target.data(), folder);
    put(".", 1);
    put(target.data() + folder, leaf);
    put(".", 1);
    put(process, process_length);
    put("-", 1);
    put(call, call_length);
    put(staged_file_end, end_length);
}

std::atomic<unsigned long> staged_files_made{0};

}  // namespace

bool ResultFiles::open(std::initializer_list<WriterPath> files) {
    discard();
    // Everything that takes memory comes before the first file is touched.
    for (const WriterPath& file : files) {
        if (!file.writer.reserve()) return false;
    }
    entries_.reserve(files.size());
    std::vector<Look> looks;
    looks.reserve(files.size());
    for (const WriterPath& file : files) {
        looks.push_back(look_at(file.path));
        Entry entry;
        entry.writer = &file.writer;
        entry.target = looks.back().target;
        const Kind kind = looks.back().kind;
        entry.placing = kind == Kind::absent || kind == Kind::regular ? Placing::staged : Placing::in_place;
        entry.target_exists = kind != Kind::absent;
        if (entry.placing == Placing::staged) entry.staged.reserve(entry.target.size() + number_room + 8);
        entries_.push_back(std::move(entry));
    }
    // One file named for two results would hold neither.
    for (std::size_t i = 0; i < looks.size(); ++i) {
        if (may_repeat(looks[i].kind)) continue;
        for (std::size_t j = 0; j < i; ++j) {
            if (!may_repeat(looks[j].kind) && looks[j].place == looks[i].place) {
                entries_.clear();
                return false;
            }
        }
    }

    std::vector<FileHandle> opened(entries_.size());
    bool ready = true;
    for (std::size_t i = 0; ready && i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        if (entry.placing == Placing::staged) {
            // A target that could not be written in place is not replaced
            // either (a read-only or append-only file): it is refused here.
            if (entry.target_exists && !open_existing_for_writing(entry.target.c_str())) {
                ready = false;
                continue;
            }
            opened[i] = stage(entry);
            if (opened[i]) {
                take_over_permissions(opened[i].get(), looks[i]);
                continue;
            }
            // The folder takes no new file: the target is written in place.
            entry.placing = Placing::in_place;
        }
        std::optional<KeptFile> kept = open_keeping_content(entry.target.c_str());
        if (!kept) {
            ready = false;
            continue;
        }
        opened[i] = std::move(kept->file);
        entry.created = std::move(kept->created);
    }
    for (std::size_t i = 0; ready && i < entries_.size(); ++i) {
        if (entries_[i].placing == Placing::in_place && !empty_file(opened[i].get())) ready = false;
    }
    if (!ready) {
        for (FileHandle& file : opened) close_now(file);
        give_back();
        return false;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) entries_[i].writer->adopt(std::move(opened[i]));
    point(WritePoint::staged);
    return true;
}

FileHandle ResultFiles::stage(Entry& entry) {
    // A name left by a killed call of a process with the same number is
    // passed over.
    for (int attempt = 0; attempt < 16; ++attempt) {
        name_staged(entry.staged, entry.target, ++staged_files_made);
        if (FileHandle file = create_exclusive(entry.staged.c_str())) return file;
        if (errno != EEXIST) break;
    }
    entry.staged.clear();
    return nullptr;
}

void ResultFiles::give_back() {
    for (Entry& entry : entries_) {
        if (!entry.staged.empty()) std::remove(entry.staged.c_str());
        if (entry.created) remove_created_file(*entry.created);
    }
    entries_.clear();
}

void ResultFiles::discard() {
    if (entries_.empty()) return;
    // Files are closed before any is removed, as Windows requires. A file
    // written in place keeps what reached it, as a stream written in place
    // does.
    for (Entry& entry : entries_) {
        if (entry.placing == Placing::in_place) static_cast<void>(entry.writer->close());
        else entry.writer->drop();
    }
    for (Entry& entry : entries_) {
        if (!entry.moved && !entry.staged.empty()) std::remove(entry.staged.c_str());
    }
    entries_.clear();
}

bool ResultFiles::commit() {
    point(WritePoint::written);
    bool closed = true;
    const bool synced = durability_ == Durability::synced;
    for (Entry& entry : entries_) {
        const bool to_disk = synced && entry.placing == Placing::staged;
        closed = entry.writer->close(to_disk ? TextWriter::Sync::to_disk : TextWriter::Sync::no) && closed;
    }
    if (!closed) {
        discard();
        return false;
    }
    point(WritePoint::synced);
    std::size_t moved = 0;
    for (Entry& entry : entries_) {
        if (entry.placing != Placing::staged) continue;
        if (!move_over(entry.staged, entry.target, entry.target_exists)) {
            discard();
            return false;
        }
        // The staged name now serves as the folder's name, within its room.
        entry.moved = true;
        entry.staged.resize(folder_length(entry.staged));
        point(WritePoint::moved, ++moved);
    }
    for (Entry& entry : entries_) {
        if (synced && entry.placing == Placing::staged) sync_folder(entry.staged.empty() ? "." : entry.staged.c_str());
    }
    entries_.clear();
    return true;
}

}  // namespace common

/*
 * Provides filesystem helpers for tests. TempFolder makes a uniquely named folder under the system
 * temporary folder and removes it with all its content on destruction. The other helpers read and
 * write exact bytes, list names in sorted order, make links and change Linux inode flags. InFolder
 * switches the current folder for its lifetime.
 */
#include "temp_folder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#if defined(__linux__)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace testsupport {

TempFolder::TempFolder() {
    std::random_device entropy;
    const auto base = std::filesystem::temp_directory_path();
    // create_directory returns false when the name already exists, so a collision just tries
    // another random name. After 100 failed tries the constructor throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("gl-test-" + std::to_string(entropy()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempFolder::~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempFolder::write(const std::string& name, const std::string& bytes) const { write_bytes(path_ / name, bytes); }
std::string TempFolder::read(const std::string& name) const { return read_bytes(path_ / name); }
std::string TempFolder::read_text(const std::string& name) const { return with_lf_line_ends(read(name)); }
bool TempFolder::exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order, so the names are sorted to keep comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
}

bool make_link(const std::string& kind, const std::filesystem::path& target, const std::filesystem::path& link) {
    std::error_code error;
    // Any kind other than "hard" makes a symbolic link. The error_code overloads turn a failure
    // into false instead of an exception.
    if (kind == "hard") std::filesystem::create_hard_link(target, link, error);
    else std::filesystem::create_symlink(target, link, error);
    return !error;
}

#if defined(__linux__)
bool set_inode_flag(const std::filesystem::path& path, int flag, bool set) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (descriptor < 0) return false;
    int flags = 0;
    // The flags are read first so that only the one bit changes. The descriptor is closed on every
    // path once open has succeeded.
    bool changed = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    if (changed) {
        flags = set ? flags | flag : flags & ~flag;
        changed = ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(descriptor);
    return changed;
}
#endif

std::string read_bytes(const std::filesystem::path& path) {
    // Binary mode skips line-end translation. A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string with_lf_line_ends(const std::string& written) {
#ifdef _WIN32
    std::string text;
    text.reserve(written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        // Only a CR directly before an LF is dropped, so "a\r\nb\r" becomes "a\nb\r".
        if (written[i] == '\r' && i + 1 < written.size() && written[i + 1] == '\n') continue;
        text += written[i];
    }
    return text;
#else
    return written;
#endif
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The check comes after the write, so a failed open also reaches the throw.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The old folder is recorded before the change so the destructor can restore it. If the change
// throws, nothing was altered and no destructor runs.
InFolder::InFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
}

InFolder::~InFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

}  // namespace testsupport

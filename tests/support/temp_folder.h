// A private folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // The path of `name` inside, as the text a metafile line holds.
    std::string text(const std::string& name) const { return (path_ / name).string(); }

    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    // A result file, written in text mode, with its line ends as "\n".
    std::string read_text(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// Whole file as bytes; empty when it cannot be read.
std::string read_bytes(const std::filesystem::path& path);
// Text as a text-mode stream of this platform wrote it, with its line ends
// as "\n": on Windows every CR LF becomes LF, elsewhere nothing changes.
std::string with_lf_line_ends(const std::string& written);
// Throws when the file cannot be written, so that no test runs on a file it
// did not write.
void write_bytes(const std::filesystem::path& path, const std::string& bytes);

// The names in a folder, links and folders included, in sorted order.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// Makes `link` a link of `kind` ("hard" or "symbolic") to `target`; false
// where none can be made (Windows lets only some users make symbolic links).
bool make_link(const std::string& kind, const std::filesystem::path& target, const std::filesystem::path& link);

#if defined(__linux__)
// Sets or clears one of a file's or folder's inode flags (FS_APPEND_FL,
// FS_IMMUTABLE_FL), as chattr does; false where it cannot be changed (it
// takes root with CAP_LINUX_IMMUTABLE, on a file system with the flags).
bool set_inode_flag(const std::filesystem::path& path, int flag, bool set);
#endif

// Runs a test body with the current folder set to `folder`, restoring it after.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& folder);
    ~InFolder();
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::filesystem::path previous_;
};

}  // namespace testsupport

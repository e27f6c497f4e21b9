// The result files of one call, written whole or not at all: each result is
// written to a new file beside its target and moved over the target only
// once every result of the call is written and on its disk, so that a call
// that fails, is refused or is killed leaves each result file either as it
// was before the call or whole and new, never cut short and never emptied.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "file_handle.h"
#include "text_writer.h"

namespace common {

// One writer of a set opened together, and the path of its file.
struct WriterPath {
    TextWriter& writer;
    const std::string& path;
};

// The moments of a call's writing, for tests that stop a call there: every
// file open and nothing written (staged), every line handed to the writers
// (written), every staged file on its disk and none moved yet (synced), and
// after each move (moved, with the number of files moved so far).
enum class WritePoint { staged, written, synced, moved };
using WritePointHook = std::function<void(WritePoint point, std::size_t moved)>;

// A staged file's name: the target's name between a dot and
// ".PROCESS-NUMBER.part", in the target's folder. A call that is killed
// before it moves a staged file over its target leaves the staged file
// behind under this name, which no result path of a host shares.
inline constexpr char staged_file_end[] = ".part";

class ResultFiles {
public:
    // Whether staged files are put on the disk before they are moved (see
    // `commit`); always, but for tests of many calls.
    enum class Durability { synced, left_to_the_system };

    explicit ResultFiles(WritePointHook hook = {}, Durability durability = Durability::synced)
        : hook_(std::move(hook)), durability_(durability) {}
    ResultFiles(const ResultFiles&) = delete;
    ResultFiles& operator=(const ResultFiles&) = delete;
    // Without a commit, every writer is closed without writing out what it
    // holds and every staged file is removed: the targets stay as they were.
    ~ResultFiles() { discard(); }

    // Opens the set as one, all or none. The writers' buffers and every
    // name are had first; a regular file named by two paths of the set (the
    // same path, another spelling, a hard link, a symbolic link) refuses
    // the set before any file is touched; a device may stand for several.
    // Then each file is opened: staged beside its target where it can be,
    // or, where a new file cannot take its place, the target itself in
    // place (see `Placing`). When a buffer cannot be had or a file cannot be
    // opened, every file is left as it was and no writer is open.
    bool open(std::initializer_list<WriterPath> files);

    // Closes every writer, with each staged file on its disk, then moves
    // each staged file over its target, one after the other. False when a
    // write, a close or a move failed: the staged files not yet moved are
    // removed, so each target holds its earlier content or its whole new
    // one.
    bool commit();

private:
    enum class Placing { staged, in_place };
    struct Entry {
        TextWriter* writer = nullptr;
        Placing placing = Placing::staged;
        std::string target;  // where the result goes: the end of a chain of links
        std::string staged;  // the staged file's name, its room had in advance
        std::optional<CreatedFile> created;  // an in-place file the open created
        bool target_exists = false;
        bool moved = false;
    };

    void point(WritePoint at, std::size_t moved = 0) const {
        if (hook_) hook_(at, moved);
    }
    FileHandle stage(Entry& entry);
    void give_back();
    void discard();

    std::vector<Entry> entries_;
    WritePointHook hook_;
    Durability durability_;
};

}  // namespace common

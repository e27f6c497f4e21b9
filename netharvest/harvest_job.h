// The metafile of a run and the settings it gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "input_file.h"
#include "status.h"

namespace netharvest {

// The counts of lines 1 to 4 of the metafile.
struct HarvestJob {
    std::int32_t epoch_count = 0;
    std::int32_t records_per_epoch = 0;
    std::int32_t second_record_count = 0;
    std::int32_t third_record_count = 0;
};

// One read of a metafile line takes at most this many characters, its line
// end included; the rest of a longer line becomes the next line.
inline constexpr int metafile_read_limit = 289;

// The metafile, read one line at a time the way a text-mode stream reads on
// Windows: CR LF arrives as a single '\n', every other byte as it is.
class MetafileLines {
public:
    bool open(const std::string& path) { return input_.open(path); }

    // The next read: characters up to and including a '\n', or
    // `metafile_read_limit` characters, or what is left at the end of the
    // file, whichever is shortest. Nothing when the file holds no more.
    std::optional<std::string> next_read();

    bool read_failed() const { return input_.read_failed(); }
    bool close() { return input_.close(); }

private:
    int next_character();

    InputFile input_;
};

// A path line: its text before the line end or the first NUL, unchanged.
std::string path_item(std::string_view read);

// An integer line: the integer at its start, read like atoi up to any NUL.
std::int32_t integer_item(std::string_view read);

// Lines 1 to 5: the four counts, then a line read and ignored. A fault when
// the metafile ends first.
Status read_harvest_job(MetafileLines& metafile, HarvestJob& job);

// The next line taken as a path; a fault when the metafile has ended.
Status read_path_line(MetafileLines& metafile, std::string& path);

}  // namespace netharvest

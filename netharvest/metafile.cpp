/*
 * Reads the metafile in bounded pieces with "\r\n" folded to "\n", cuts each piece into a path or
 * a count, and reads the count lines and the path lines from those pieces.
 */
#include "harvest_job.h"

#include "number_text.h"

namespace netharvest {

int MetafileLines::next_character() {
    const int c = input_.get();
    // A lone '\r' stays a character of the read.
    if (c == '\r' && input_.peek() == '\n') return input_.get();
    return c;
}

std::optional<std::string> MetafileLines::next_read() {
    std::string read;
    // A 300-character line with its '\n' gives a read of 289 characters, then one of 12.
    while (static_cast<int>(read.size()) < metafile_read_limit) {
        const int c = next_character();
        if (c == InputFile::end_of_input) break;
        read.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    // Empty only when the input ended before any character.
    if (read.empty()) return std::nullopt;
    return read;
}

std::string path_item(std::string_view read) {
    // A read holding neither character gives its whole text, since substr takes npos as the rest.
    const std::size_t end = read.find_first_of(std::string_view("\n\0", 2));
    return std::string(read.substr(0, end));
}

std::int32_t integer_item(std::string_view read) {
    return leading_integer(read.substr(0, read.find('\0')));
}

Status read_harvest_job(MetafileLines& metafile, HarvestJob& job) {
    std::int32_t* const counts[] = {&job.epoch_count, &job.records_per_epoch, &job.second_record_count,
                                    &job.third_record_count};
    for (std::int32_t* count : counts) {
        const auto read = metafile.next_read();
        if (!read) return Status::fault;
        *count = integer_item(*read);
    }
    // Line 5 is consumed, whatever it holds.
    return metafile.next_read() ? Status::ok : Status::fault;
}

Status read_path_line(MetafileLines& metafile, std::string& path) {
    const auto read = metafile.next_read();
    if (!read) return Status::fault;
    path = path_item(*read);
    return Status::ok;
}

}  // namespace netharvest

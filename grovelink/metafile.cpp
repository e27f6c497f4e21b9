#include "cluster_job.h"

#include <optional>
#include <string_view>

#include "decimal_text.h"
#include "file_handle.h"

namespace grovelink {
namespace {

// Reads metafile lines the way a text-mode stream does on the target
// platform: CR LF arrives as one '\n', any other byte as it is.
class MetafileLines {
public:
    explicit MetafileLines(std::FILE* stream) : stream_(stream) {}

    // The next read of at most `metafile_read_limit` characters, ending after
    // a '\n' when one comes first; nothing when the file has no more.
    std::optional<std::string> next_read() {
        std::string line;
        while (static_cast<int>(line.size()) < metafile_read_limit) {
            const int c = next_char();
            if (c == EOF) break;
            line.push_back(static_cast<char>(c));
            if (c == '\n') break;
        }
        if (line.empty()) return std::nullopt;
        return line;
    }

private:
    int next_char() {
        const int c = std::getc(stream_);
        if (c != '\r') return c;
        const int after = std::getc(stream_);
        if (after == '\n') return '\n';
        if (after != EOF) std::ungetc(after, stream_);
        return c;
    }

    std::FILE* stream_;
};

// A path item is the read's text up to its line end or first NUL.
std::string path_item(const std::string& read) {
    const std::size_t end = read.find_first_of(std::string_view("\n\0", 2));
    return read.substr(0, end);
}

MetafileStatus read_items(std::FILE* stream, ClusterJob& job) {
    MetafileLines lines(stream);

    std::string* const paths[] = {&job.data_path, &job.membership_path, &job.schedule_path,
                                  &job.dendrogram_path, &job.top_cluster_path};
    for (std::string* item : paths) {
        const auto read = lines.next_read();
        if (!read) return MetafileStatus::too_few_lines;
        *item = path_item(*read);
    }
    std::int32_t* const integers[] = {&job.input_kind, &job.row_count,     &job.column_count, &job.measure,
                                      &job.method,     &job.cluster_count, &job.top_count};
    for (std::int32_t* item : integers) {
        const auto read = lines.next_read();
        if (!read) return MetafileStatus::too_few_lines;
        // A NUL ends the text as it ends a C string.
        *item = parse_leading_integer(std::string_view(read->c_str()));
    }
    return MetafileStatus::ok;
}

}  // namespace

MetafileStatus read_metafile(const char* path, ClusterJob& job) {
    const StreamHandle stream = open_for_reading(path);
    if (!stream) return MetafileStatus::cannot_open;
    const MetafileStatus status = read_items(stream.get(), job);
    // A path that opens but cannot be read (a folder, on some systems) is a
    // metafile that cannot be read at all, as where it would not open.
    if (std::ferror(stream.get())) return MetafileStatus::cannot_open;
    return status;
}

}  // namespace grovelink

#include "cluster_job.h"

#include "metafile_lines.h"

namespace grovelink {
namespace {

MetafileStatus read_items(common::MetafileLines& lines, ClusterJob& job) {
    std::string* const paths[] = {&job.data_path, &job.membership_path, &job.schedule_path,
                                  &job.dendrogram_path, &job.top_cluster_path};
    for (std::string* item : paths) {
        const auto read = lines.next_read();
        if (!read) return MetafileStatus::too_few_lines;
        *item = common::path_item(*read);
    }
    std::int32_t* const integers[] = {&job.input_kind, &job.row_count,     &job.column_count, &job.measure,
                                      &job.method,     &job.cluster_count, &job.top_count};
    for (std::int32_t* item : integers) {
        const auto read = lines.next_read();
        if (!read) return MetafileStatus::too_few_lines;
        *item = common::integer_item(*read);
    }
    return MetafileStatus::ok;
}

}  // namespace

MetafileStatus read_metafile(const char* path, ClusterJob& job) {
    common::MetafileLines lines(metafile_read_limit);
    if (!lines.open(path)) return MetafileStatus::cannot_open;
    const MetafileStatus status = read_items(lines, job);
    // A path that opens but cannot be read (a folder, on some systems) is a
    // metafile that cannot be read at all, as where it would not open.
    if (lines.read_failed()) return MetafileStatus::cannot_open;
    return status;
}

}  // namespace grovelink

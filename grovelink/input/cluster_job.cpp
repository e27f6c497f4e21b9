#include "input/cluster_job.h"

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
    // The codes of the input kind and the measure are parsed here, once.
    std::int32_t input_kind = 0;
    std::int32_t measure = 0;
    std::int32_t* const integers[] = {&input_kind,  &job.row_count,     &job.column_count, &measure,
                                      &job.method, &job.cluster_count, &job.top_count};
    MetafileStatus status = MetafileStatus::ok;
    for (std::int32_t* item : integers) {
        const auto read = lines.next_read();
        if (!read) {
            status = MetafileStatus::too_few_lines;
            break;
        }
        *item = common::integer_item(*read);
    }
    job.input_kind = input_kind_of_code(input_kind);
    job.measure = measure_of_code(measure);
    return status;
}

}  // namespace

InputKind input_kind_of_code(std::int32_t code) {
    switch (code) {
        case 0: return InputKind::raw_rows;
        case 1: return InputKind::similarity_matrix;
        default: return InputKind::distance_matrix;  // the catch-all row
    }
}

Measure measure_of_code(std::int32_t code) {
    switch (code) {
        case 1: return Measure::squared_euclidean;
        case 2: return Measure::simple_matching;
        case 3: return Measure::russell_rao;
        default: return Measure::euclidean;  // 0 and the catch-all row
    }
}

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

/*
 * Reads the metafile's counts and path lines, then tells whether the result path is the same
 * regular file as the metafile or as an input that the counts make the run read. Both
 * read_job_paths and result_is_an_input need the counts read first.
 */
#include "harvest_job.h"

#include "file_identity.h"

namespace netharvest {

Status read_harvest_job(common::MetafileLines& metafile, HarvestJob& job) {
    // Filled in line order; a fault leaves the counts read before it set.
    std::int32_t* const counts[] = {&job.epoch_count, &job.records_per_epoch, &job.second_record_count,
                                    &job.third_record_count};
    for (std::int32_t* count : counts) {
        const auto read = metafile.next_read();
        if (!read) return Status::fault;
        *count = common::integer_item(*read);
    }
    // Line 5 is consumed, whatever it holds.
    return metafile.next_read() ? Status::ok : Status::fault;
}

JobPaths read_job_paths(common::MetafileLines& metafile, const HarvestJob& job) {
    JobPaths paths;
    std::optional<std::string>* const lines[] = {&paths.result, &paths.network, &paths.epoch_log,
                                                 &paths.epoch_records, &paths.second_records};
    for (std::optional<std::string>* line : lines) {
        const auto read = metafile.next_read();
        // When the metafile ends early, the later paths stay empty.
        if (!read) return paths;
        *line = common::path_item(*read);
    }
    if (job.third_record_count > 0) {
        if (const auto read = metafile.next_read()) paths.third_records = common::path_item(*read);
    }
    return paths;
}

bool result_is_an_input(const char* metafile_path, const HarvestJob& job, const JobPaths& paths) {
    if (!paths.result) return false;
    // Only a regular file loses its content when the result is created.
    const std::optional<common::FileIdentity> result = common::regular_file_identity(paths.result->c_str());
    if (!result) return false;
    const auto is_result = [&result](const std::optional<std::string>& path) {
        // An absent identity never equals `result`, which holds one.
        return path && common::regular_file_identity(path->c_str()) == result;
    };
    if (common::regular_file_identity(metafile_path) == result) return true;
    if (is_result(paths.network) || is_result(paths.epoch_log) || is_result(paths.epoch_records)) return true;
    if (job.second_record_count > 0 && is_result(paths.second_records)) return true;
    return job.third_record_count > 0 && is_result(paths.third_records);
}

}  // namespace netharvest

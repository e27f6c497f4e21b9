#include "harvest_job.h"

namespace netharvest {

Status read_harvest_job(common::MetafileLines& metafile, HarvestJob& job) {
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

Status read_path_line(common::MetafileLines& metafile, std::string& path) {
    const auto read = metafile.next_read();
    if (!read) return Status::fault;
    path = common::path_item(*read);
    return Status::ok;
}

}  // namespace netharvest

// The entry point and the sequence of a run.
#include <string>

#include "epoch_files.h"
#include "harvest_job.h"
#include "main1_guard.h"
#include "netharvest.h"
#include "network_file.h"
#include "reading.h"
#include "result_column.h"

namespace netharvest {
namespace {

constexpr int run_completed = 0;
using common::main1_failed;

// Everything one call owns. Its members close their files when the call
// returns, on every path; input files live only inside `harvest_next_file`.
struct HarvestCall {
    common::MetafileLines metafile{metafile_read_limit};
    HarvestJob job;
    ResultColumn result;
};

// Reads the next metafile line as the path of an input file, opens it, lets
// `harvest` read it and closes it again. A file that cannot be opened, or
// whose reading fails part way, is a fault like a file that lacks what the
// reader needs.
template <typename Harvest>
Status harvest_next_file(HarvestCall& call, Harvest harvest) {
    std::string path;
    if (read_path_line(call.metafile, path) != Status::ok) return Status::fault;
    TokenFile input;
    if (!input.open(path)) return Status::fault;
    const Status status = harvest(input);
    if (input.read_failed()) return Status::fault;
    return status;
}

Status run_steps(HarvestCall& call) {
    if (read_harvest_job(call.metafile, call.job) != Status::ok) return Status::fault;
    const HarvestJob& job = call.job;

    std::string result_path;
    if (read_path_line(call.metafile, result_path) != Status::ok) return Status::fault;
    if (!call.result.create(result_path)) return Status::fault;

    ResultColumn& result = call.result;
    const auto network = [&](TokenFile& file) { return harvest_network_file(file, result); };
    if (harvest_next_file(call, network) != Status::ok) return Status::fault;

    const auto epoch_log = [&](TokenFile& file) { return harvest_epoch_log(file, job.epoch_count, result); };
    if (harvest_next_file(call, epoch_log) != Status::ok) return Status::fault;

    // Only the last epoch of the epoch record file is written; the epochs
    // before it are read and passed over.
    const std::int64_t skip = records_before_last_epoch(job.epoch_count, job.records_per_epoch);
    const auto epoch_records = [&](TokenFile& file) {
        return harvest_records(file, skip, job.records_per_epoch, result);
    };
    if (harvest_next_file(call, epoch_records) != Status::ok) return Status::fault;

    // Line 10 is consumed whatever the second count holds; its path is
    // used only when that count is positive.
    if (job.second_record_count > 0) {
        const auto second = [&](TokenFile& file) { return harvest_records(file, 0, job.second_record_count, result); };
        if (harvest_next_file(call, second) != Status::ok) return Status::fault;
    } else {
        // A metafile may end here when the third count needs no line 11 either.
        const bool consumed = call.metafile.next_read().has_value();
        if (!consumed && job.third_record_count > 0) return Status::fault;
    }

    // Line 11 is read only when the third count is positive.
    if (job.third_record_count > 0) {
        const auto third = [&](TokenFile& file) { return harvest_records(file, 0, job.third_record_count, result); };
        if (harvest_next_file(call, third) != Status::ok) return Status::fault;
    }
    return Status::ok;
}

int run(const char* metafile_path) {
    HarvestCall call;
    // Without a metafile nothing is created.
    if (!metafile_path || !call.metafile.open(metafile_path)) return main1_failed;
    const Status steps = run_steps(call);
    // The result column file is closed before the metafile, whatever the
    // steps did, so that the lines written before a fault are kept.
    const bool result_closed = call.result.close();
    const bool metafile_read = !call.metafile.read_failed();
    const bool metafile_closed = call.metafile.close();
    const bool completed = steps == Status::ok && result_closed && metafile_read && metafile_closed;
    return completed ? run_completed : main1_failed;
}

}  // namespace
}  // namespace netharvest

extern "C" MAIN1_API int MAIN1_CALL main1(const char* metafile) {
    return common::guard_main1([metafile] { return netharvest::run(metafile); });
}

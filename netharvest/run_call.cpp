// The sequence of a run.
#include "run_call.h"

#include <optional>
#include <string>

#include "epoch_files.h"
#include "harvest_job.h"
#include "main1_guard.h"
#include "network_file.h"
#include "reading.h"
#include "result_column.h"

namespace netharvest {
namespace {

constexpr int run_completed = 0;
using common::main1_failed;

// Everything one call owns. Its members close their files when the call
// returns, on every path. One reader serves every input file in turn, so
// that its memory is taken once, before the result column file is created.
struct HarvestCall {
    explicit HarvestCall(const common::WritePointHook& at_write_point) : result(at_write_point) {}

    common::MetafileLines metafile{metafile_read_limit};
    HarvestJob job;
    JobPaths paths;
    TokenFile input;
    ResultColumn result;
};

// Opens the input file of a metafile line, lets `harvest` read it and
// closes it again. A line the metafile does not hold, a file that cannot be
// opened, and one whose reading fails part way are faults like a file that
// lacks what the reader needs: what was read before a failed read may be
// cut short.
template <typename Harvest>
Status harvest_next_file(HarvestCall& call, const std::optional<std::string>& path, Harvest harvest) {
    if (!path) return Status::fault;
    TokenFile& input = call.input;
    if (!input.open(*path)) return Status::fault;
    const Status status = harvest(input);
    const bool read_failed = input.read_failed();
    input.close();
    if (read_failed) return Status::fault;
    return status;
}

// Everything that can refuse the run before anything is created: the
// metafile's lines up to the result path, a metafile whose reading failed,
// a result path that names one of the run's inputs; and the memory of the
// run, taken before the result column file is created or emptied.
Status prepare(HarvestCall& call, const char* metafile_path) {
    if (read_harvest_job(call.metafile, call.job).failed()) return Status::fault;
    call.paths = read_job_paths(call.metafile, call.job);
    if (call.metafile.read_failed() || !call.paths.result) return Status::fault;
    if (result_is_an_input(metafile_path, call.job, call.paths)) return Status::fault;
    call.input.reserve();
    return Status::ok;
}

Status run_steps(HarvestCall& call, const char* metafile_path) {
    if (prepare(call, metafile_path).failed()) return Status::fault;
    const HarvestJob& job = call.job;
    const JobPaths& paths = call.paths;
    if (!call.result.create(*paths.result)) return Status::fault;

    ResultColumn& result = call.result;
    const auto network = [&](TokenFile& file) { return harvest_network_file(file, result); };
    const auto epoch_log = [&](TokenFile& file) { return harvest_epoch_log(file, job.epoch_count, result); };
    // Only the last epoch of the epoch record file is written; the epochs
    // before it are read and passed over.
    const std::int64_t skip = records_before_last_epoch(job.epoch_count, job.records_per_epoch);
    const auto epoch_records = [&](TokenFile& file) {
        return harvest_records(file, skip, job.records_per_epoch, result);
    };
    const auto records = [&](std::int32_t count) {
        return [&result, count](TokenFile& file) { return harvest_records(file, 0, count, result); };
    };
    return harvest_next_file(call, paths.network, network)
        .and_then([&] { return harvest_next_file(call, paths.epoch_log, epoch_log); })
        .and_then([&] { return harvest_next_file(call, paths.epoch_records, epoch_records); })
        // Line 10 is consumed whatever the second count holds; its path is
        // used only when that count is positive.
        .and_then([&] {
            if (job.second_record_count <= 0) return Status::ok;
            return harvest_next_file(call, paths.second_records, records(job.second_record_count));
        })
        // Line 11 is read only when the third count is positive (and the
        // metafile holds no line 11 without a line 10).
        .and_then([&] {
            if (job.third_record_count <= 0) return Status::ok;
            return harvest_next_file(call, paths.third_records, records(job.third_record_count));
        });
}

}  // namespace

int run_watched(const char* metafile_path, const common::WritePointHook& at_write_point) {
    HarvestCall call(at_write_point);
    // Without a metafile nothing is created.
    if (!metafile_path || !call.metafile.open(metafile_path)) return main1_failed;
    const Status steps = run_steps(call, metafile_path);
    const bool metafile_read = !call.metafile.read_failed();
    const bool metafile_closed = call.metafile.close();
    // The result column replaces the file only when everything else
    // succeeded; otherwise the file stays as it was.
    const bool completed = steps == Status::ok && metafile_read && metafile_closed && call.result.commit();
    return completed ? run_completed : main1_failed;
}

int run(const char* metafile_path) { return run_watched(metafile_path, {}); }

}  // namespace netharvest

// grovelink's metafile reader: arbitrary bytes as the metafile, next to a
// fixed valid data file (the example job's 24 numbers, under the names the
// seed metafiles use).
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "input/cluster_job.h"
#include "fuzz_folder.h"
#include "grovelink.h"
#include "run/planning.h"
#include "input/proximities.h"

namespace {

constexpr std::string_view fixed_data =
    "1.0 1.2\n1.4 0.8\n0.9 0.7\n1.2 1.1\n5.0 5.3\n5.4 4.9\n"
    "4.8 5.1\n5.2 5.6\n9.1 1.0\n8.7 1.4\n9.4 1.3\n9.0 0.6\n";

// Jobs the library refuses from their counts alone, on any machine: its own
// plan refuses them even with unbounded memory. Single linkage on raw rows
// holds no triangle, so its row count has no such bound: 2229496 rows of 0
// columns is a valid job of hours, not a refused one.
bool refused_by_counts(const grovelink::ClusterJob& job) {
    const grovelink::CallOptions one_thread{grovelink::SearchMode::fast, 1};
    const grovelink::RunPlan plan = grovelink::plan_run(job, one_thread, std::numeric_limits<std::uint64_t>::max());
    return plan.status != grovelink::PlanStatus::ok;
}

// Valid jobs big enough to take memory or time (a run over 60000 objects
// without columns, say) say nothing that small ones do not; they are left
// to the benchmarks.
bool small_enough(const grovelink::ClusterJob& job) {
    const std::int64_t numbers = std::int64_t{job.row_count} * job.column_count;
    return grovelink::object_count_of(job) <= 64 && numbers <= 4096;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::make_private_folder("grovelink-metafile");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view metafile(reinterpret_cast<const char*>(data), size);
    if (!fuzzing::paths_stay_inside(metafile, grovelink::metafile_read_limit)) return -1;

    const std::string data_file(fixed_data);
    const fuzzing::InputFiles inputs = {
        {"job.meta", std::string(metafile)}, {"data.txt", data_file}, {"points.txt", data_file}};
    fuzzing::write_inputs(inputs);
    grovelink::ClusterJob job;
    const auto read = grovelink::read_metafile(fuzzing::private_path("job.meta").c_str(), job);
    if (read == grovelink::MetafileStatus::ok && !refused_by_counts(job) && !small_enough(job)) return -1;
    fuzzing::run_twice(inputs, main1);
    return 0;
}

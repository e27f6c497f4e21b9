// netharvest's whole run. The input is cut at each line "@@@@" into the
// metafile and up to five input files, written as job.meta, net.txt,
// log.txt, rec.txt, second.txt and third.txt; the metafile names whichever
// files it likes. A run whose counts ask for billions of lines ends when
// its result file reaches the bound on written files.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_folder.h"
#include "harvest_job.h"
#include "netharvest.h"

namespace {

constexpr std::string_view part_separator = "\n@@@@\n";
constexpr std::array<const char*, 6> part_names = {"job.meta", "net.txt",    "log.txt",
                                                   "rec.txt",  "second.txt", "third.txt"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::make_private_folder("netharvest-run");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view metafile = rest.substr(0, rest.find(part_separator));
    if (!fuzzing::paths_stay_inside(metafile, netharvest::metafile_read_limit)) return -1;

    fuzzing::InputFiles inputs;
    for (const char* name : part_names) {
        const std::size_t end = rest.find(part_separator);
        inputs.emplace_back(name, rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + part_separator.size());
    }
    fuzzing::run_twice(inputs, main1);
    return 0;
}

// netharvest_bench: times whole main1 calls of netharvest on generated
// training-run files whose three record files hold N records each, and
// reports the input read per second and the peak resident memory, which
// must not grow with N.
//
//   netharvest_bench [--records 100000,1000000] [--repeats R] [--folder DIR]
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "options.h"
#include "netharvest.h"

namespace {

namespace fs = std::filesystem;

struct Options {
    std::vector<long> records{100000, 1000000};
    int repeats = 3;
    fs::path folder = fs::temp_directory_path() / "netharvest-bench";
};

Options parse_options(int argc, char** argv) {
    Options options;
    bench::read_options(argc, argv, [&](const std::string& name, const std::string& value) {
        if (name == "--records") {
            options.records.clear();
            std::stringstream list(value);
            for (std::string item; std::getline(list, item, ',');) options.records.push_back(std::stol(item));
        } else if (name == "--repeats") {
            options.repeats = std::max(1, std::stoi(value));
        } else if (name == "--folder") {
            options.folder = value;
        } else {
            return false;
        }
        return true;
    });
    return options;
}

// A small network: three layers, one matrix pair of 4 x 2.
const char network_text[] =
    "{BEGIN_VECTOR layer_sizes 2\n1 3\n2 1\nEND_VECTOR}\n"
    "{BEGIN_VECTOR layer_kinds 2\n1 0\n2 1\nEND_VECTOR}\n"
    "{BEGIN_VECTOR unit_layer 4\n1 1\n... 3 1\n4 2\nEND_VECTOR}\n"
    "{BEGIN_MATRIX weights 4 2\n1 1 0.35\n1 2 -0.42\n2 1 0.18\n2 2 0.77\n3 1 -0.61\n3 2 0.05\nEND_MATRIX}\n"
    "{BEGIN_MATRIX changes 4 2\nEND_MATRIX}\n";

// `count` records "epoch index class output target", as the trainer writes them.
std::string record_text(long count, std::mt19937_64& engine) {
    std::string text;
    char line[96];
    for (long i = 0; i < count; ++i) {
        const double output = static_cast<double>(engine() % 1000000) / 1e6;
        const int length = std::snprintf(line, sizeof line, "%ld %ld %d %.6f %.1f\n", i / 1000 + 1, i % 1000 + 1,
                                         static_cast<int>(engine() % 10), output, static_cast<double>(engine() % 2));
        text.append(line, static_cast<std::size_t>(length));
    }
    return text;
}

struct Job {
    fs::path metafile;
    double input_mb = 0.0;
};

// Ten epochs in the epoch log; the epoch record file holds ten epochs of
// records / 10 records, and the second and third record files `records`
// records each.
Job write_job(const Options& options, long records) {
    std::mt19937_64 engine(static_cast<std::uint64_t>(records));
    const int epochs = 10;
    std::string log = "training log\nEPOCH TRAIN_ERROR TEST_ERROR (mean squared)\n";
    for (int epoch = 1; epoch <= epochs; ++epoch) log += std::to_string(epoch) + " 0.25 0.5\n";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"network.txt", network_text},
        {"epochs.log", log},
        {"epoch_records.txt", record_text(records, engine)},
        {"second_records.txt", record_text(records, engine)},
        {"third_records.txt", record_text(records, engine)},
    };
    Job job;
    for (const auto& [name, text] : files) {
        bench::write_file(options.folder / name, text);
        job.input_mb += static_cast<double>(text.size()) / (1024.0 * 1024.0);
    }
    std::string meta = std::to_string(epochs) + "\n" + std::to_string(records / epochs) + "\n" +
                       std::to_string(records) + "\n" + std::to_string(records) + "\n0\n";
    meta += (options.folder / "result.txt").string() + "\n";
    for (const auto& [name, text] : files) meta += (options.folder / name).string() + "\n";
    job.metafile = options.folder / "job.meta";
    bench::write_file(job.metafile, meta);
    return job;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    fs::create_directories(options.folder);
    std::printf("| records per file | input MB | seconds | MB/s | peak MB |\n");
    std::printf("|---|---|---|---|---|\n");
    bool all_good = true;
    for (const long records : options.records) {
        const Job job = write_job(options, records);
        const bench::Measurement m = bench::best_of(
            options.repeats, [&] { fs::remove(options.folder / "result.txt"); },
            [&] { return main1(job.metafile.c_str()); });
        all_good = all_good && m.ok;
        std::printf("| %ld | %.1f | %.3f | %.0f | %.1f |\n", records, job.input_mb, m.seconds, job.input_mb / m.seconds,
                    m.peak_mb);
        std::fflush(stdout);
    }
    fs::remove_all(options.folder);
    return all_good ? 0 : 1;
}

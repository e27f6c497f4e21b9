// Calls of main1 share no state: several jobs of both libraries, each in its
// own folder and on its own thread, all at once, write the same bytes as the
// same jobs run one after another.
#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Main1 = int (*)(const char*);

class LoadedMain1 {
public:
    explicit LoadedMain1(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (handle_) main1_ = reinterpret_cast<Main1>(dlsym(handle_, "main1"));
    }
    ~LoadedMain1() {
        if (handle_) dlclose(handle_);
    }
    LoadedMain1(const LoadedMain1&) = delete;
    LoadedMain1& operator=(const LoadedMain1&) = delete;
    Main1 main1() const { return main1_; }

private:
    void* handle_;
    Main1 main1_ = nullptr;
};

// A job: its input files, its metafile (absolute paths, since the threads
// share one current folder) and the result files to compare.
struct Job {
    Main1 main1;
    std::vector<std::pair<std::string, std::string>> inputs;  // name, bytes
    std::function<std::string(const fs::path& folder)> metafile;
    std::vector<std::string> results;
};

// Rows of numbers from a small generator, the same on every run.
std::string random_rows(std::uint32_t seed, int rows, int columns) {
    std::string text;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            seed = seed * 1664525u + 1013904223u;
            text += std::to_string(static_cast<int>(seed >> 20) - 2048) + (column + 1 < columns ? " " : "\n");
        }
    }
    return text;
}

Job grovelink_job(Main1 main1, std::uint32_t seed, int rows, int method) {
    Job job{main1, {{"data.txt", random_rows(seed, rows, 3)}}, nullptr,
            {"membership.txt", "schedule.txt", "dendrogram.txt", "top_clusters.txt"}};
    job.metafile = [rows, method](const fs::path& folder) {
        std::string text;
        for (const char* name : {"data.txt", "membership.txt", "schedule.txt", "dendrogram.txt", "top_clusters.txt"}) {
            text += (folder / name).string() + "\n";
        }
        // Raw rows, Euclidean distance; membership at 5 clusters, 8 leaves.
        return text + "0\n" + std::to_string(rows) + "\n3\n0\n" + std::to_string(method) + "\n5\n8\n";
    };
    return job;
}

Job netharvest_job(Main1 main1, const std::string& counts) {
    const fs::path example = EXAMPLES_FOLDER "/netharvest";
    Job job{main1, {}, nullptr, {"result.txt"}};
    for (const char* name : {"network.txt", "epochs.log", "epoch_records.txt", "test_records.txt", "extra_records.txt"}) {
        job.inputs.emplace_back(name, testsupport::read_bytes(example / name));
    }
    job.metafile = [counts](const fs::path& folder) {
        std::string text = counts + "0\n";
        for (const char* name : {"result.txt", "network.txt", "epochs.log", "epoch_records.txt", "test_records.txt",
                                 "extra_records.txt"}) {
            text += (folder / name).string() + "\n";
        }
        return text;
    };
    return job;
}

// Writes the job's files into `folder` and returns its metafile's path.
std::string prepare(const Job& job, const fs::path& folder) {
    fs::create_directories(folder);
    for (const auto& [name, bytes] : job.inputs) testsupport::write_bytes(folder / name, bytes);
    testsupport::write_bytes(folder / "job.meta", job.metafile(folder));
    return (folder / "job.meta").string();
}

TEST(ConcurrentCalls, JobsOnThreadsWriteWhatTheyWriteOneAfterAnother) {
    const LoadedMain1 grovelink(GROVELINK_LIBRARY);
    const LoadedMain1 netharvest(NETHARVEST_LIBRARY);
    ASSERT_NE(grovelink.main1(), nullptr) << GROVELINK_LIBRARY;
    ASSERT_NE(netharvest.main1(), nullptr) << NETHARVEST_LIBRARY;

    std::vector<Job> jobs;
    for (int method = 0; method < 5; ++method) {
        jobs.push_back(grovelink_job(grovelink.main1(), 17u + static_cast<std::uint32_t>(method), 90 + 10 * method, method));
    }
    for (const char* counts : {"3\n4\n3\n2\n", "2\n4\n0\n0\n", "1\n3\n2\n1\n"}) {
        jobs.push_back(netharvest_job(netharvest.main1(), counts));
    }

    const testsupport::TempFolder root;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        ASSERT_EQ(jobs[i].main1(prepare(jobs[i], root / ("alone_" + std::to_string(i))).c_str()), 0) << "job " << i;
    }

    // Each thread runs its job several times, so that the calls overlap in
    // every phase: reading, merging, writing.
    constexpr int rounds = 3;
    std::vector<std::string> metafiles;
    for (std::size_t i = 0; i < jobs.size(); ++i) metafiles.push_back(prepare(jobs[i], root / ("together_" + std::to_string(i))));
    std::vector<int> failures(jobs.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < rounds; ++round) failures[i] += jobs[i].main1(metafiles[i].c_str()) != 0;
        });
    }
    for (auto& thread : threads) thread.join();

    for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(failures[i], 0) << "job " << i;
        for (const auto& name : jobs[i].results) {
            const std::string alone = testsupport::read_bytes(root / ("alone_" + std::to_string(i)) / name);
            EXPECT_FALSE(alone.empty()) << "job " << i << " " << name;
            EXPECT_EQ(testsupport::read_bytes(root / ("together_" + std::to_string(i)) / name), alone)
                << "job " << i << " " << name;
        }
    }
}

}  // namespace

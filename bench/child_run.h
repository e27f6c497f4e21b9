// Whole calls of a library's main1, each in a child process of its own, so
// that the peak resident memory measured is the call's own.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace bench {

struct Measurement {
    double seconds = 0.0;  // the best of the repeats
    double peak_mb = 0.0;  // the largest of the repeats
    bool ok = false;       // every call returned 0
};

// Runs `call` (which returns main1's result) `repeats` times, each in a
// fresh child process after `prepare` has run in this one.
Measurement best_of(int repeats, const std::function<void()>& prepare, const std::function<int()>& call);

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

}  // namespace bench

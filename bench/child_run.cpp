/*
 * Runs one call in a forked child and measures its wall time, peak resident memory and exit
 * status. best_of repeats this after running prepare in the parent, keeping the least time and the
 * largest peak, and returns the first failed measurement as it is. The file helpers write and read
 * whole files as raw bytes.
 */
#include "child_run.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

namespace bench {
namespace {

Measurement run_in_child(const std::function<int()>& call) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    // _exit skips the parent's exit handlers and stdio flushes in the child.
    if (child == 0) _exit(call() == 0 ? 0 : 1);
    int status = 0;
    rusage usage{};
    Measurement measurement;
    // A failed fork or wait leaves the default measurement, with ok false.
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return measurement;
    measurement.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // wait4 reports this child's usage alone, so 204800 kilobytes gives 200 MB.
    measurement.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    measurement.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return measurement;
}

}  // namespace

Measurement best_of(int repeats, const std::function<void()>& prepare, const std::function<int()>& call) {
    Measurement best;
    for (int i = 0; i < repeats; ++i) {
        prepare();
        const Measurement m = run_in_child(call);
        if (!m.ok) return m;
        best.seconds = i == 0 ? m.seconds : std::min(best.seconds, m.seconds);
        best.peak_mb = std::max(best.peak_mb, m.peak_mb);
        best.ok = true;
    }
    return best;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace bench

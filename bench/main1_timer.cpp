// main1_timer LIBRARY: loads a library once and times its main1 on request,
// so that a benchmark times the call alone, as it times other code on data
// already in memory, in turns with that code.
//
// Reads lines "THREADS METAFILE" from standard input; for each, calls main1
// on METAFILE with GROVELINK_THREADS set to THREADS (0: not set, every
// processor the process may run on) and writes one line "SECONDS STATUS":
// the wall-clock seconds of the call and what it returned; whatever main1
// itself writes to standard output is dropped. Ends at the end of its
// input; exits 2 when the library or its main1 cannot be loaded.
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

using Main1 = int (*)(const char*);

struct LoadedLibrary {
    void* handle = nullptr;
    ~LoadedLibrary() {
        if (handle) dlclose(handle);
    }
};

// A call's large tables come from fresh pages of the system, as in a
// process of its own: pinning the allocator's thresholds stops it from
// raising them after the first call and handing the next call the pages
// that the last one freed, already touched.
void fresh_memory_for_every_call() {
    constexpr int threshold = 128 * 1024;  // the allocator's own starting value
    mallopt(M_MMAP_THRESHOLD, threshold);
    mallopt(M_TRIM_THRESHOLD, threshold);
}

void set_threads(int threads) {
    if (threads > 0) {
        setenv("GROVELINK_THREADS", std::to_string(threads).c_str(), 1);
    } else {
        unsetenv("GROVELINK_THREADS");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: main1_timer LIBRARY, then lines THREADS METAFILE on standard input\n");
        return 2;
    }
    fresh_memory_for_every_call();
    // The replies keep standard output's file; main1's own output goes nowhere.
    std::FILE* replies = fdopen(dup(STDOUT_FILENO), "w");
    if (!replies || !std::freopen("/dev/null", "w", stdout)) {
        std::fprintf(stderr, "main1_timer: cannot set up its output\n");
        return 2;
    }
    LoadedLibrary library;
    library.handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    Main1 main1 = library.handle ? reinterpret_cast<Main1>(dlsym(library.handle, "main1")) : nullptr;
    if (!main1) {
        std::fprintf(stderr, "main1_timer: cannot load main1 from %s: %s\n", argv[1], dlerror());
        return 2;
    }
    int threads = 0;
    std::string metafile;
    while (std::cin >> threads && std::getline(std::cin >> std::ws, metafile)) {
        // No helper thread of the library runs between calls, so the
        // environment may change here.
        set_threads(threads);
        const auto start = std::chrono::steady_clock::now();
        const int status = main1(metafile.c_str());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(replies, "%.9f %d\n", seconds, status);
        std::fflush(replies);
    }
    std::fclose(replies);
    return 0;
}

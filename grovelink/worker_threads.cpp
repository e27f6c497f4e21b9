#include "worker_threads.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <thread>
#include <unistd.h>
#endif

namespace grovelink {
namespace {

// What every thread of one run_pieces call shares.
struct PieceQueue {
    std::atomic<std::int64_t> next{0};
    std::int64_t count = 0;
    const std::function<void(std::int64_t)>* piece = nullptr;

    void work() {
        for (std::int64_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) (*piece)(i);
    }
};

#ifdef _WIN32
// The toolchain for 32-bit Windows may lack std::thread; the system's own
// threads serve, and keep the DLL's imports to KERNEL32.
DWORD WINAPI work_on_queue(LPVOID queue) {
    static_cast<PieceQueue*>(queue)->work();
    return 0;
}

class WorkerThread {
public:
    explicit WorkerThread(PieceQueue& queue) : handle_(CreateThread(nullptr, 0, work_on_queue, &queue, 0, nullptr)) {}
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread() {
        if (handle_) {
            WaitForSingleObject(handle_, INFINITE);
            CloseHandle(handle_);
        }
    }

private:
    HANDLE handle_;
};
#else
class WorkerThread {
public:
    explicit WorkerThread(PieceQueue& queue) {
        try {
            thread_ = std::thread([&queue] { queue.work(); });
        } catch (...) {
            // Not started: the other threads take its share.
        }
    }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};
#endif

}  // namespace

int available_cores() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return std::max(1, static_cast<int>(info.dwNumberOfProcessors));
#else
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 ? static_cast<int>(std::min<long>(cores, 1024)) : 1;
#endif
}

void run_pieces(int threads, std::int64_t piece_count, const std::function<void(std::int64_t)>& piece) {
    PieceQueue queue;
    queue.count = piece_count;
    queue.piece = &piece;
    const auto helpers =
        static_cast<std::size_t>(std::clamp<std::int64_t>(std::min<std::int64_t>(threads, piece_count) - 1, 0, 1023));
    {
        // The helpers are joined when the vector of them goes, after the
        // caller has done its own share.
        std::vector<std::unique_ptr<WorkerThread>> workers;
        workers.reserve(helpers);
        for (std::size_t i = 0; i < helpers; ++i) workers.push_back(std::make_unique<WorkerThread>(queue));
        queue.work();
    }
}

}  // namespace grovelink

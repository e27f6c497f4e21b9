#include "platform/worker_threads.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <condition_variable>
#include <mutex>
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

// The lock and the signal of a team: the standard ones on Linux, the
// system's slim lock and condition variable on Windows.
#ifdef _WIN32
class TeamLock {
public:
    TeamLock() {
        InitializeSRWLock(&lock_);
        InitializeConditionVariable(&signal_);
    }
    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }
    // Called with the lock held; returns with it held once `ready` holds.
    template <typename Ready>
    void wait(Ready ready) {
        while (!ready()) SleepConditionVariableSRW(&signal_, &lock_, INFINITE, 0);
    }
    void wake_all() { WakeAllConditionVariable(&signal_); }

private:
    SRWLOCK lock_;
    CONDITION_VARIABLE signal_;
};
#else
class TeamLock {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    template <typename Ready>
    void wait(Ready ready) {
        std::unique_lock<std::mutex> held(mutex_, std::adopt_lock);
        signal_.wait(held, ready);
        held.release();
    }
    void wake_all() { signal_.notify_all(); }

private:
    std::mutex mutex_;
    std::condition_variable signal_;
};
#endif

}  // namespace

// A round is published by raising `round` under the lock; each helper works
// the round's queue once and counts itself out of `busy`; the caller, having
// worked the queue too, waits for `busy` to reach zero.
struct WorkerTeam::Shared {
    TeamLock lock;
    PieceQueue queue;
    std::uint64_t round = 0;
    int busy = 0;
    int helpers = 0;
    bool stopping = false;

    void serve() {
        std::uint64_t seen = 0;
        for (;;) {
            lock.lock();
            lock.wait([&] { return stopping || round != seen; });
            if (stopping) {
                lock.unlock();
                return;
            }
            seen = round;
            lock.unlock();
            queue.work();
            lock.lock();
            if (--busy == 0) lock.wake_all();
            lock.unlock();
        }
    }
};

namespace {

#ifdef _WIN32
DWORD WINAPI serve_team(LPVOID shared) {
    static_cast<WorkerTeam::Shared*>(shared)->serve();
    return 0;
}
#endif

}  // namespace

WorkerTeam::WorkerTeam(int threads) : shared_(std::make_unique<Shared>()) {
    const int wanted = std::clamp(threads, 1, 1024) - 1;
    for (int i = 0; i < wanted; ++i) {
#ifdef _WIN32
        HANDLE handle = CreateThread(nullptr, 0, serve_team, shared_.get(), 0, nullptr);
        if (!handle) break;
        handles_.push_back(handle);
#else
        try {
            threads_.emplace_back([shared = shared_.get()] { shared->serve(); });
        } catch (...) {
            break;  // not started: the others take its share
        }
#endif
        ++shared_->helpers;
    }
}

WorkerTeam::~WorkerTeam() {
    shared_->lock.lock();
    shared_->stopping = true;
    shared_->lock.wake_all();
    shared_->lock.unlock();
#ifdef _WIN32
    for (void* handle : handles_) {
        WaitForSingleObject(handle, INFINITE);
        CloseHandle(handle);
    }
#else
    for (std::thread& thread : threads_) thread.join();
#endif
}

void WorkerTeam::run(std::int64_t piece_count, const std::function<void(std::int64_t)>& piece) {
    Shared& shared = *shared_;
    if (shared.helpers == 0 || piece_count < 2) {
        for (std::int64_t i = 0; i < piece_count; ++i) piece(i);
        return;
    }
    shared.lock.lock();
    shared.queue.next.store(0);
    shared.queue.count = piece_count;
    shared.queue.piece = &piece;
    shared.busy = shared.helpers;
    ++shared.round;
    shared.lock.wake_all();
    shared.lock.unlock();
    shared.queue.work();
    shared.lock.lock();
    shared.lock.wait([&] { return shared.busy == 0; });
    shared.lock.unlock();
}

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

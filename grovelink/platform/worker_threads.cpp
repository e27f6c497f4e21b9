#include "platform/worker_threads.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>
#include <vector>

#include "platform/thread_lock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>

#include <cerrno>
#include <thread>
#endif

namespace grovelink {
namespace {

// The pieces of one round, shared by every thread of the team.
struct PieceQueue {
    std::atomic<std::int64_t> next{0};
    std::int64_t count = 0;
    const std::function<void(std::int64_t)>* piece = nullptr;

    void work() {
        for (std::int64_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) (*piece)(i);
    }
};

}  // namespace

// A round is published by raising `round` under the lock; each helper works
// the round's queue once and counts itself out of `busy`; the caller, having
// worked the queue too, waits for `busy` to reach zero.
struct WorkerTeam::Shared {
    ThreadLock lock;
    PieceQueue queue;
    std::uint64_t round = 0;
    int busy = 0;
    int helpers = 0;
    bool stopping = false;

    void serve() {
        std::uint64_t seen = 0;
        for (;;) {
            lock.lock();
            wait_until(lock, [&] { return stopping || round != seen; });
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

// One helper thread serving the team until it stops: on Linux a
// std::thread; on Windows the system's own thread, as the toolchain for
// 32-bit Windows may lack std::thread, which also keeps the DLL's imports
// to KERNEL32. The only code here that starts or joins a thread.
class WorkerTeam::Helper {
public:
    explicit Helper(Shared& shared) {
#ifdef _WIN32
        handle_ = CreateThread(nullptr, 0, serve, &shared, 0, nullptr);
#else
        try {
            thread_ = std::thread([&shared] { shared.serve(); });
        } catch (...) {
            // Not started: the other threads take its share.
        }
#endif
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    ~Helper() {
#ifdef _WIN32
        if (handle_) {
            WaitForSingleObject(handle_, INFINITE);
            CloseHandle(handle_);
        }
#else
        if (thread_.joinable()) thread_.join();
#endif
    }

    bool started() const {
#ifdef _WIN32
        return handle_ != nullptr;
#else
        return thread_.joinable();
#endif
    }

private:
#ifdef _WIN32
    static DWORD WINAPI serve(LPVOID shared) {
        static_cast<Shared*>(shared)->serve();
        return 0;
    }
    HANDLE handle_ = nullptr;
#else
    std::thread thread_;
#endif
};

WorkerTeam::WorkerTeam(int threads) : shared_(std::make_unique<Shared>()) {
    const int wanted = std::clamp(threads, 1, most_threads) - 1;
    for (int i = 0; i < wanted; ++i) {
        auto helper = std::make_unique<Helper>(*shared_);
        if (!helper->started()) break;
        helpers_.push_back(std::move(helper));
        ++shared_->helpers;
    }
}

WorkerTeam::~WorkerTeam() {
    shared_->lock.lock();
    shared_->stopping = true;
    shared_->lock.wake_all();
    shared_->lock.unlock();
    helpers_.clear();  // each helper is joined as it goes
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
    wait_until(shared.lock, [&] { return shared.busy == 0; });
    shared.lock.unlock();
}

namespace {

// The processors the process may run on, as the system reports them; 0
// where it reports none.
#ifdef _WIN32
// The process's affinity mask covers one processor group: at most 64
// processors, and 32 in a 32-bit process, whose mask is 32 bits wide. A
// process whose threads already span several groups gets no mask at all.
int affinity_processor_count() {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) return 0;
    return std::popcount(process_mask);
}

// What the machine has: the processors of the caller's group.
int machine_processor_count() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<int>(std::min<DWORD>(info.dwNumberOfProcessors, most_threads));
}
#else
struct CpuSetRelease {
    void operator()(cpu_set_t* set) const { CPU_FREE(set); }
};

// The calling thread's mask, which the helpers it starts inherit. The set
// grows until it holds the kernel's whole mask, so that machines with more
// than the 1024 processors of a plain cpu_set_t are counted too.
int affinity_processor_count() {
    for (int capacity = 1024; capacity <= (1 << 22); capacity *= 2) {
        const std::unique_ptr<cpu_set_t, CpuSetRelease> set(CPU_ALLOC(capacity));
        if (!set) return 0;
        const std::size_t bytes = CPU_ALLOC_SIZE(capacity);
        CPU_ZERO_S(bytes, set.get());
        if (sched_getaffinity(0, bytes, set.get()) == 0) return CPU_COUNT_S(bytes, set.get());
        if (errno != EINVAL) return 0;  // EINVAL: the set is smaller than the kernel's mask
    }
    return 0;
}

int machine_processor_count() {
    return static_cast<int>(std::min<unsigned>(std::thread::hardware_concurrency(), most_threads));
}
#endif

}  // namespace

int available_cores() {
    int count = affinity_processor_count();
    if (count <= 0) count = machine_processor_count();
    return std::clamp(count, 1, most_threads);
}

void run_pieces(int threads, std::int64_t piece_count, const std::function<void(std::int64_t)>& piece) {
    WorkerTeam team(static_cast<int>(std::clamp<std::int64_t>(std::min<std::int64_t>(threads, piece_count), 1, most_threads)));
    team.run(piece_count, piece);
}

}  // namespace grovelink

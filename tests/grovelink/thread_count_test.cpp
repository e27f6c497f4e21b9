// How many threads a call takes: the processors the process may run on,
// capped by GROVELINK_THREADS.
#include <gtest/gtest.h>

#include "platform/worker_threads.h"
#include "run/planning.h"
#include "run_call.h"

#if defined(__linux__)
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace grovelink {
namespace {

// The processors the calling thread may run on, in ascending order.
std::vector<int> allowed_processors() {
    for (int capacity = 1024;; capacity *= 2) {
        cpu_set_t* set = CPU_ALLOC(capacity);
        const std::size_t bytes = CPU_ALLOC_SIZE(capacity);
        CPU_ZERO_S(bytes, set);
        const bool read = sched_getaffinity(0, bytes, set) == 0;
        std::vector<int> processors;
        for (int cpu = 0; read && cpu < capacity; ++cpu) {
            if (CPU_ISSET_S(cpu, bytes, set)) processors.push_back(cpu);
        }
        CPU_FREE(set);
        if (read) return processors;
    }
}

// Holds the calling thread to the given processors.
void hold_to(const std::vector<int>& processors) {
    const int capacity = processors.back() + 1;
    cpu_set_t* set = CPU_ALLOC(capacity);
    const std::size_t bytes = CPU_ALLOC_SIZE(capacity);
    CPU_ZERO_S(bytes, set);
    for (const int cpu : processors) CPU_SET_S(cpu, bytes, set);
    const int held = sched_setaffinity(0, bytes, set);
    CPU_FREE(set);
    ASSERT_EQ(held, 0);
}

// Sets GROVELINK_THREADS for its lifetime (or clears it, given nothing),
// then puts back what the environment held.
class ThreadsVariable {
public:
    explicit ThreadsVariable(const char* value) {
        if (const char* earlier = std::getenv(name)) earlier_ = earlier;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ThreadsVariable(const ThreadsVariable&) = delete;
    ThreadsVariable& operator=(const ThreadsVariable&) = delete;
    ~ThreadsVariable() {
        if (earlier_) {
            setenv(name, earlier_->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

private:
    static constexpr const char* name = "GROVELINK_THREADS";
    std::optional<std::string> earlier_;
};

TEST(ThreadCount, FollowsTheAffinityAndGrovelinkThreadsCapsIt) {
    const std::vector<int> allowed = allowed_processors();
    ASSERT_FALSE(allowed.empty());
    struct Case {
        const char* what;
        std::size_t processors;  // the first this many allowed ones
        const char* variable;
        int cap;  // the threads a call takes when below the count, else 0
    };
    const Case cases[] = {
        {"one processor", 1, nullptr, 0},
        {"one processor: the variable never raises the count", 1, "4", 0},
        {"two processors", 2, nullptr, 0},
        {"two processors capped at one", 2, "1", 1},
        {"two processors, a cap above them", 2, "8", 0},
        {"two processors, a cap that is not a whole number", 2, "1x", 0},
        {"every allowed processor", allowed.size(), nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.processors > allowed.size()) {
            std::printf("skipped (the process may run on %zu processors): %s\n", allowed.size(), c.what);
            continue;
        }
        const ThreadsVariable variable(c.variable);
        // A thread of its own, which leaves the test's own mask alone.
        std::thread([&] {
            hold_to(std::vector<int>(allowed.begin(), allowed.begin() + static_cast<std::ptrdiff_t>(c.processors)));
            const int count = static_cast<int>(std::min<std::size_t>(c.processors, most_threads));
            EXPECT_EQ(available_cores(), count);
            EXPECT_EQ(call_options_from_environment().threads, c.cap > 0 ? c.cap : count);
            ClusterJob job;
            job.row_count = 10;
            job.column_count = 2;
            EXPECT_EQ(plan_run(job, CallOptions{}, std::uint64_t{1} << 30).threads, count);
        }).join();
    }
}

}  // namespace
}  // namespace grovelink
#endif

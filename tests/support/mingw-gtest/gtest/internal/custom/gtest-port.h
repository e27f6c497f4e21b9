// GoogleTest's hook for platform replacements, used by the Windows cross
// builds of the tests: MinGW's compiler with Windows threads has no
// std::mutex or std::condition_variable, which GoogleTest's Notification
// (used only to start threads in its own thread tests) is written with.
#pragma once

#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
public:
    Notification() = default;
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { notified_.store(true); }
    void WaitForNotification() {
        while (!notified_.load()) {
        }
    }

private:
    std::atomic<bool> notified_{false};
};

}  // namespace internal
}  // namespace testing

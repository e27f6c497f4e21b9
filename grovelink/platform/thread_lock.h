// A lock with a signal to wait on, for the threads of one call: the
// standard ones on Linux, the system's slim lock and condition variable on
// Windows, where the toolchain for 32-bit Windows may lack std::mutex and
// the DLL imports nothing beyond KERNEL32 and the C runtime. It can be held
// through std::lock_guard and std::unique_lock.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <condition_variable>
#include <mutex>
#endif

namespace grovelink {

#ifdef _WIN32
class ThreadLock {
public:
    ThreadLock() {
        InitializeSRWLock(&lock_);
        InitializeConditionVariable(&signal_);
    }
    ThreadLock(const ThreadLock&) = delete;
    ThreadLock& operator=(const ThreadLock&) = delete;

    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }
    // Called with the lock held; returns with it held, after a wake_all or
    // for no reason at all.
    void wait_once() { SleepConditionVariableSRW(&signal_, &lock_, INFINITE, 0); }
    void wake_all() { WakeAllConditionVariable(&signal_); }

private:
    SRWLOCK lock_;
    CONDITION_VARIABLE signal_;
};
#else
class ThreadLock {
public:
    ThreadLock() = default;
    ThreadLock(const ThreadLock&) = delete;
    ThreadLock& operator=(const ThreadLock&) = delete;

    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    void wait_once() {
        std::unique_lock<std::mutex> held(mutex_, std::adopt_lock);
        signal_.wait(held);
        held.release();
    }
    void wake_all() { signal_.notify_all(); }

private:
    std::mutex mutex_;
    std::condition_variable signal_;
};
#endif

// Called with the lock held; returns with it held once `ready` holds.
template <typename Ready>
void wait_until(ThreadLock& lock, Ready ready) {
    while (!ready()) lock.wait_once();
}

}  // namespace grovelink

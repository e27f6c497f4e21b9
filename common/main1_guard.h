// The guard around one call of main1: nothing thrown inside a call may cross
// the C boundary of the entry point.
#pragma once

#include <new>

namespace common {

inline constexpr int main1_failed = -1;

// Runs one call; an allocation that fails anywhere in it makes the call
// return -1, after everything the call owned has been released.
template <typename Run>
int guard_main1(Run run) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        return main1_failed;
    }
}

}  // namespace common

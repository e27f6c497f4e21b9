// How much memory a call may ask for before it starts allocating.
#pragma once

#include <cstdint>

namespace grovelink {

// Bytes that one allocation plan may take at most on this machine: what the
// address space can hold and what the system reports as available now.
std::uint64_t memory_budget_bytes();

}  // namespace grovelink

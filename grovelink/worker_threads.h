// Work shared out over several threads, where the result does not depend on
// how it is shared: every piece of work writes only its own outputs.
#pragma once

#include <cstdint>
#include <functional>

namespace grovelink {

// Cores this machine offers to the process; at least 1.
int available_cores();

// Runs `piece` for 0, 1, ..., piece_count - 1, each exactly once, on up to
// `threads` threads, the caller's included; the pieces are handed out in
// ascending order as threads become free. Returns when all are done. A
// thread that the system will not start leaves its share to the others.
// `piece` must not throw.
void run_pieces(int threads, std::int64_t piece_count, const std::function<void(std::int64_t)>& piece);

}  // namespace grovelink

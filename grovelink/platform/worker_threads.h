// Work shared out over several threads, where the result does not depend on
// how it is shared: every piece of work writes only its own outputs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace grovelink {

// The most threads a team starts.
inline constexpr int most_threads = 1024;

// The processors this process may run on (its affinity, not what the
// machine has), from 1 to most_threads. Where the system cannot tell, the
// processors the machine has.
int available_cores();

// A team of threads kept for rounds of pieces, such as one round per step
// of a long loop: the helpers wait between rounds instead of being started
// anew. A round runs `piece` for 0, 1, ..., piece_count - 1, each exactly
// once, on the caller and the helpers; the pieces are handed out in
// ascending order as threads become free, and the round returns when all
// are done. A thread that the system will not start leaves its share to the
// others. `piece` must not throw.
class WorkerTeam {
public:
    // The caller and up to threads - 1 helpers.
    explicit WorkerTeam(int threads);
    WorkerTeam(const WorkerTeam&) = delete;
    WorkerTeam& operator=(const WorkerTeam&) = delete;
    ~WorkerTeam();

    // Runs `piece` for 0 to piece_count - 1 on the team; returns when all are done.
    void run(std::int64_t piece_count, const std::function<void(std::int64_t)>& piece);

    struct Shared;
    class Helper;

private:
    std::unique_ptr<Shared> shared_;
    std::vector<std::unique_ptr<Helper>> helpers_;
};

// One round of a team of up to `threads` threads made for it alone.
void run_pieces(int threads, std::int64_t piece_count, const std::function<void(std::int64_t)>& piece);

}  // namespace grovelink

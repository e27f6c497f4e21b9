// Outcome of a step of a run.
#pragma once

namespace netharvest {

// A fault ends the run at once: the caller passes it up without writing
// another line.
enum class [[nodiscard]] Status { ok, fault };

}  // namespace netharvest

// Outcome of a step of a run, and the chaining of steps.
#pragma once

#include <cstdint>

namespace netharvest {

// A fault ends the run at once: the caller passes it up without writing
// another line. Steps read as one chain:
//   first(file).and_then([&] { return second(file); })
// runs `second` only after `first` succeeded and gives the first fault.
class [[nodiscard]] Status {
public:
    static const Status ok;
    static const Status fault;

    constexpr bool failed() const { return failed_; }

    template <typename Step>
    constexpr Status and_then(Step step) const {
        return failed_ ? *this : step();
    }

    friend constexpr bool operator==(Status, Status) = default;

private:
    constexpr explicit Status(bool failed) : failed_(failed) {}
    bool failed_;
};

inline constexpr Status Status::ok{false};
inline constexpr Status Status::fault{true};

// Runs `step` `count` times, stopping at the first fault.
template <typename Step>
Status repeat(std::int64_t count, Step step) {
    for (std::int64_t i = 0; i < count; ++i) {
        if (step().failed()) return Status::fault;
    }
    return Status::ok;
}

}  // namespace netharvest

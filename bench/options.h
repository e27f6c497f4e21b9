// The benchmarks' command lines: options given as "--name value" pairs.
#pragma once

#include <functional>
#include <string>

namespace bench {

// Calls take(name, value) for every pair in order. take returns false for a
// name it does not know; the program then says so and exits with status 2.
void read_options(int argc, char** argv, const std::function<bool(const std::string&, const std::string&)>& take);

}  // namespace bench

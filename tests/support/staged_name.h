// The names under which a killed call leaves its staged result files.
#pragma once

#include <string>

namespace testsupport {

// Whether `name` is a staged file's name for the result file `result`: a
// dot, the result's name, a dot, the process and call numbers joined by a
// dash, and ".part".
bool is_staged_name(const std::string& name, const std::string& result);

}  // namespace testsupport

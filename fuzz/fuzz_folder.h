// What every fuzz target shares: a private folder that each input is written
// into before main1 runs there, a guard that keeps fuzzed paths inside that
// folder, a bound on the size of any file a run writes, and the checks made
// on every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzzing {

// Largest file a run may write; the bound keeps runs whose counts ask for
// billions of lines short.
inline constexpr std::uint64_t written_file_limit = std::uint64_t{256} << 10;

// Files of one input, by name; the metafile is "job.meta".
using InputFiles = std::vector<std::pair<std::string, std::string>>;

using Main1 = int (*)(const char* metafile);

// Creates the private folder and bounds the size of every file written from
// now on. Called once, from LLVMFuzzerInitialize.
void make_private_folder(const char* target_name);

// Empties the private folder and writes the input's files into it.
void write_inputs(const InputFiles& inputs);

// The full path of a file in the private folder.
std::string private_path(const std::string& name);

// Called before each of the two calls of `run_twice` with its number (0, 1),
// so that a target may run the library in two ways that must agree.
using BeforeCall = void (*)(int call);

// Calls main1 on job.meta twice, each time on the input's files freshly
// written into the emptied folder and with that folder as the current one
// (only while main1 runs, so that libFuzzer's own relative paths stay
// valid), and stops the fuzzer (a crash) unless both
// calls return 0 or -1 alike and leave the same files behind: a call keeps
// nothing from the one before it, and reads no memory it did not set.
void run_twice(const InputFiles& inputs, Main1 main1, BeforeCall before_call = nullptr);

// True when no line of the metafile could name a file outside the private
// folder. The metafile is cut into reads of at most `read_limit` characters
// as the library's reader cuts it, and every read is checked as a path,
// whichever lines the library takes as paths: none may be absolute, hold
// "..", or start with a drive letter.
bool paths_stay_inside(std::string_view metafile, std::size_t read_limit);

}  // namespace fuzzing

// grovelink's data loading and a whole run. The input's first line holds the
// seven integers of the metafile (input kind, rows, columns, measure, method,
// cluster count, top count; missing ones are 0); the rest is the data file.
// Rows and columns are folded into small values so that one input runs in
// milliseconds, except for values that the library refuses from the counts
// alone (negative counts, more objects than it can index; single linkage on
// raw rows holds no distance table and so has no such bound: its rows are
// always folded). Each input runs
// once with the fast closest-pair search and once with the literal loop it
// must agree with, byte for byte.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "number_text.h"
#include "fuzz_folder.h"
#include "run_call.h"

namespace {

constexpr std::int32_t largest_count_run = 32;
constexpr std::int32_t largest_object_count = 65536;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The integers of the first line, read like the metafile's integer lines.
std::array<std::int32_t, 7> settings_of(std::string_view line) {
    std::array<std::int32_t, 7> settings{};
    std::size_t i = 0;
    for (std::int32_t& setting : settings) {
        while (i < line.size() && is_blank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        setting = common::leading_integer(line.substr(start, i - start));
    }
    return settings;
}

// A count the run can afford, or one the library refuses at once.
std::int32_t bounded_count(std::int32_t count, bool may_be_refused_as_large) {
    if (count < 0) return count;
    if (may_be_refused_as_large && count > largest_object_count) return count;
    return count % (largest_count_run + 1);
}

std::string metafile_for(const std::array<std::int32_t, 7>& settings) {
    const std::int32_t input_kind = settings[0];
    const bool single_linkage_on_rows = input_kind == 0 && settings[4] == 0;
    // Too many rows are refused whatever the input kind, except for single
    // linkage on raw rows; too many columns only for a matrix, where they
    // are the number of objects.
    const std::int32_t rows = bounded_count(settings[1], !single_linkage_on_rows);
    const std::int32_t columns = bounded_count(settings[2], input_kind != 0);
    std::string text = "data.txt\nmemb.txt\nsched.txt\ndend.txt\ntop.txt\n";
    for (const std::int32_t value : {input_kind, rows, columns, settings[3], settings[4], settings[5], settings[6]}) {
        text += std::to_string(value) + "\n";
    }
    return text;
}

// The fast search runs on three threads; where GROVELINK_THREADS is set, on
// the threads main1 would take with it. scripts/fuzz --fixed sets 1, so that
// an input's coverage does not depend on how the threads share the work.
int fast_search_threads() {
    const int cap = grovelink::call_options_from_environment().threads;
    return std::getenv("GROVELINK_THREADS") ? cap : 3;
}

// The first call runs the fast search on several threads, the second the
// literal loop, each as main1 runs a call.
grovelink::CallOptions options_of_this_call;
int threads_of_fast_search = 3;

void fast_then_literal_search(int call) {
    options_of_this_call = call == 0 ? grovelink::CallOptions{grovelink::SearchMode::fast, threads_of_fast_search}
                                     : grovelink::CallOptions{grovelink::SearchMode::literal, 1};
}

// The files of a fuzzed call need not reach the disk.
int run_with_options(const char* metafile) {
    grovelink::CallOptions options = options_of_this_call;
    options.results_synced = false;
    return grovelink::run_call(metafile, options);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::make_private_folder("grovelink-run");
    threads_of_fast_search = fast_search_threads();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t line_end = input.find('\n');
    const std::string_view first_line = input.substr(0, line_end);
    const std::string_view data_file = line_end == std::string_view::npos ? "" : input.substr(line_end + 1);
    const fuzzing::InputFiles inputs = {{"job.meta", metafile_for(settings_of(first_line))},
                                        {"data.txt", std::string(data_file)}};
    fuzzing::run_twice(inputs, run_with_options, fast_then_literal_search);
    return 0;
}

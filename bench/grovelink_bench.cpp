// grovelink_bench: times whole main1 calls of grovelink on generated jobs,
// with the peak resident memory of each call, and the literal merge loop
// against the fast search where the literal loop finishes in reasonable time.
//
//   grovelink_bench [--sizes 1000,2000,...] [--matrix-sizes 1000,...]
//                   [--methods 0,1,...] [--data uniform,ties,similarity]
//                   [--literal-max N] [--repeats R] [--folder DIR]
//                   [--search fast|wide|short|literal] [--threads T] [--metafile PATH]
//                   [--data-form planned|triangle|rows]
//
// --search wide times the averaging methods' sums held as doubles (the form
// they fall back to; floats are their first), --search short complete
// linkage on 16-bit keys (the form it falls back to from 32-bit keys),
// --search literal the literal loop; --data-form makes complete linkage and the averaging methods on
// raw rows search over the triangle or the rows whatever the plan finds
// faster; --threads caps
// the threads (0, the default: every core). --metafile
// times that one job alone.
//
// Every call runs in a child process of its own, so that its peak resident
// memory is its own; the time is the best of R calls. Prints one table row
// per job.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "options.h"
#include "run_call.h"

namespace {

namespace fs = std::filesystem;
using bench::Measurement;
using grovelink::SearchMode;

struct Options {
    std::vector<int> sizes{1000, 2000, 5000, 10000, 20000};
    std::vector<int> matrix_sizes{1000, 2000, 5000};
    std::vector<int> methods{0, 1, 2, 3, 4};
    std::vector<std::string> data{"uniform", "ties", "similarity"};
    int literal_max = 2000;
    SearchMode search = SearchMode::fast;  // the search timed against the literal loop
    std::string metafile;                  // time only this job
    int threads = 0;                       // 0: every core
    // Where complete linkage and the averaging methods on raw rows search
    // (--data-form planned, triangle or rows).
    grovelink::DataForm data_form = grovelink::DataForm::as_planned;
    int repeats = 3;
    fs::path folder = fs::temp_directory_path() / "grovelink-bench";
};

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> items;
    std::stringstream stream(list);
    for (std::string item; std::getline(stream, item, ',');) items.push_back(item);
    return items;
}

std::vector<int> split_numbers(const std::string& list) {
    std::vector<int> numbers;
    for (const std::string& item : split(list)) numbers.push_back(std::stoi(item));
    return numbers;
}

SearchMode search_mode_of(const std::string& name) {
    if (name == "wide") return SearchMode::double_sums;
    if (name == "short") return SearchMode::short_keys;
    if (name == "literal") return SearchMode::literal;
    return SearchMode::fast;
}

grovelink::DataForm data_form_of(const std::string& name) {
    if (name == "triangle") return grovelink::DataForm::triangle;
    if (name == "rows") return grovelink::DataForm::rows;
    return grovelink::DataForm::as_planned;
}

Options parse_options(int argc, char** argv) {
    Options options;
    bench::read_options(argc, argv, [&](const std::string& name, const std::string& value) {
        if (name == "--sizes") options.sizes = split_numbers(value);
        else if (name == "--matrix-sizes") options.matrix_sizes = split_numbers(value);
        else if (name == "--methods") options.methods = split_numbers(value);
        else if (name == "--data") options.data = split(value);
        else if (name == "--literal-max") options.literal_max = std::stoi(value);
        else if (name == "--search") options.search = search_mode_of(value);
        else if (name == "--threads") options.threads = std::stoi(value);
        else if (name == "--data-form") options.data_form = data_form_of(value);
        else if (name == "--metafile") options.metafile = value;
        else if (name == "--repeats") options.repeats = std::max(1, std::stoi(value));
        else if (name == "--folder") options.folder = value;
        else return false;
        return true;
    });
    return options;
}

// Numbers as the host would write them: a few decimals, or whole numbers.
void append_fixed(std::string& text, double value, int decimals) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    text.append(buffer, result.ptr);
}

double unit(std::mt19937_64& engine) { return static_cast<double>(engine() >> 11) * 0x1p-53; }

struct DataFile {
    fs::path path;
    int input_kind;
    int columns;
};

// Uniform random rows of 10 columns; integer rows 0 to 4 of 10 columns,
// where distances and criterion values tie often; a similarity matrix.
DataFile write_data(const Options& options, const std::string& data, int n) {
    std::mt19937_64 engine(static_cast<std::uint64_t>(n) * 7919 + data.size());
    DataFile file{options.folder / (data + "_" + std::to_string(n) + ".txt"), 0, 10};
    std::string text;
    if (data == "similarity") {
        file.input_kind = 1;
        file.columns = n;
        for (int row = 0; row < n; ++row) {
            for (int column = 0; column < n; ++column) {
                append_fixed(text, row == column ? 1.0 : unit(engine), 4);
                text += column + 1 < n ? ' ' : '\n';
            }
        }
    } else {
        for (int row = 0; row < n; ++row) {
            for (int column = 0; column < 10; ++column) {
                if (data == "ties") append_fixed(text, static_cast<double>(engine() % 5), 0);
                else append_fixed(text, unit(engine), 6);
                text += column + 1 < 10 ? ' ' : '\n';
            }
        }
    }
    bench::write_file(file.path, text);
    return file;
}

const char* const result_names[] = {"membership", "schedule", "dendrogram", "top"};

fs::path result_path(const Options& options, SearchMode mode, int index) {
    const std::string search = mode == SearchMode::fast ? "fast_" : "literal_";
    return options.folder / (search + result_names[index] + ".txt");
}

fs::path write_metafile(const Options& options, const DataFile& file, int n, int method, SearchMode mode) {
    std::string text = file.path.string() + "\n";
    for (int index = 0; index < 4; ++index) text += result_path(options, mode, index).string() + "\n";
    for (int value : {file.input_kind, n, file.columns, 0, method, 10, 20}) text += std::to_string(value) + "\n";
    const fs::path path = options.folder / (mode == SearchMode::fast ? "fast.meta" : "literal.meta");
    bench::write_file(path, text);
    return path;
}

Measurement time_calls(const Options& options, const DataFile& file, int n, int method, SearchMode mode,
                       int repeats) {
    const fs::path metafile = write_metafile(options, file, n, method, mode);
    const auto remove_results = [&] {
        for (int index = 0; index < 4; ++index) fs::remove(result_path(options, mode, index));
    };
    return bench::best_of(repeats, remove_results, [&] {
        const SearchMode search = mode == SearchMode::literal ? mode : options.search;
        return grovelink::run_call(metafile.c_str(), grovelink::CallOptions{search, options.threads, options.data_form});
    });
}

bool same_results(const Options& options) {
    for (int index = 0; index < 4; ++index) {
        if (bench::read_file(result_path(options, SearchMode::fast, index)) !=
            bench::read_file(result_path(options, SearchMode::literal, index))) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    if (!options.metafile.empty()) {
        const Measurement m = bench::best_of(options.repeats, [] {}, [&] {
            return grovelink::run_call(options.metafile.c_str(), grovelink::CallOptions{options.search, options.threads, options.data_form});
        });
        std::printf("%s: %.3f s, peak %.0f MB%s\n", options.metafile.c_str(), m.seconds, m.peak_mb, m.ok ? "" : ", failed");
        return m.ok ? 0 : 1;
    }
    fs::create_directories(options.folder);
    std::printf("| data | n | method | fast s | peak MB | limit MB | literal s | speed-up | same files |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    bool all_good = true;
    for (const std::string& data : options.data) {
        for (const int n : data == "similarity" ? options.matrix_sizes : options.sizes) {
            const DataFile file = write_data(options, data, n);
            // Twice the triangle plus 64 MB.
            const double limit_mb = 8.0 * n * (n - 1.0) / (1024.0 * 1024.0) + 64.0;
            for (const int method : options.methods) {
                const Measurement fast = time_calls(options, file, n, method, SearchMode::fast, options.repeats);
                std::printf("| %s | %d | %d | %.3f | %.0f | %.0f |", data.c_str(), n, method, fast.seconds,
                            fast.peak_mb, limit_mb);
                all_good = all_good && fast.ok && fast.peak_mb <= limit_mb;
                if (n <= options.literal_max) {
                    const Measurement literal = time_calls(options, file, n, method, SearchMode::literal, 1);
                    const bool same = literal.ok && same_results(options);
                    all_good = all_good && same;
                    std::printf(" %.2f | %.0f | %s |\n", literal.seconds, literal.seconds / fast.seconds,
                                same ? "yes" : "NO");
                } else {
                    std::printf(" | | |\n");
                }
                std::fflush(stdout);
            }
            fs::remove(file.path);
        }
    }
    fs::remove_all(options.folder);
    return all_good ? 0 : 1;
}

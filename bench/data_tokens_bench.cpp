// data_tokens_bench: times the reading of grovelink data files alone, the
// numbers of a file through the token reader, with nothing else of a call:
//
//  - rows: a data file of R rows of C numbers as "%f" writes them;
//  - zeros: one number of N MB of leading zeros, which the reader walks
//    piece by piece across the ends of its buffer;
//  - digits: one number of a first digit and N MB of zeros behind it, all
//    of them significant digits;
//  - matrix: an n x n distance matrix as the Python package writes it
//    (shortest round-trip numbers below the diagonal, zeros elsewhere), or
//    with --full-matrix 1 a symmetric one, every number but the diagonal
//    written as "%.6f" writes it (as bench/side_by_side.py writes them),
//    read one number after another, then on each of the given numbers of
//    threads (matrix_reading.h) in pieces at their offsets, as a call
//    reads it, and in blocks through the stream, as a call reads a file
//    that cannot be read at offsets.
//
//   data_tokens_bench [--rows 10000] [--columns 10] [--zeros-mb 10]
//                     [--matrix-order 2000] [--full-matrix 0|1] [--threads 1,6]
//                     [--repeats R] [--folder DIR]
//
// Prints the best time of the repeats and the MB read per second.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <charconv>

#include "child_run.h"
#include "options.h"
#include "input/data_tokens.h"
#include "file_handle.h"
#include "input/matrix_reading.h"

namespace {

namespace fs = std::filesystem;

struct Options {
    int rows = 10000;
    int columns = 10;
    int zeros_mb = 10;
    int matrix_order = 2000;
    bool full_matrix = false;
    std::vector<int> threads{1, 6};
    int repeats = 5;
    fs::path folder = fs::temp_directory_path() / "data-tokens-bench";
};

// "1,6": the numbers of a comma-separated list.
std::vector<int> int_list(const std::string& text) {
    std::vector<int> values;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        values.push_back(std::max(1, std::stoi(text.substr(start, comma - start))));
        start = comma + 1;
    }
    return values;
}

Options parse_options(int argc, char** argv) {
    Options options;
    bench::read_options(argc, argv, [&](const std::string& name, const std::string& value) {
        if (name == "--rows") options.rows = std::stoi(value);
        else if (name == "--columns") options.columns = std::stoi(value);
        else if (name == "--zeros-mb") options.zeros_mb = std::stoi(value);
        else if (name == "--matrix-order") options.matrix_order = std::stoi(value);
        else if (name == "--full-matrix") options.full_matrix = value != "0";
        else if (name == "--threads") options.threads = int_list(value);
        else if (name == "--repeats") options.repeats = std::max(1, std::stoi(value));
        else if (name == "--folder") options.folder = value;
        else return false;
        return true;
    });
    return options;
}

std::string rows_text(int rows, int columns) {
    std::mt19937_64 engine(42);
    std::uniform_real_distribution<double> uniform(-1000.0, 1000.0);
    std::string text;
    char number[64];
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const int length = std::snprintf(number, sizeof number, c + 1 < columns ? "%f " : "%f\n", uniform(engine));
            text.append(number, static_cast<std::size_t>(length));
        }
    }
    return text;
}

// Reads every number of the file; the count read, or -1 when a token is no
// number.
long read_all(const fs::path& path, double& sum) {
    const common::FileHandle file = common::open_for_reading(path.string().c_str());
    if (!file) return -1;
    grovelink::DataTokens tokens(file.get());
    long count = 0;
    while (const auto value = tokens.next_number()) {
        sum += *value;
        ++count;
    }
    return count;
}

// A distance in [0, 100) for the pair of objects a < b, the same for
// (a, b) and (b, a): splitmix64 of the pair.
double pair_distance(std::uint64_t a, std::uint64_t b) {
    std::uint64_t z = a * 0x100000001B3 + b + 0x9E3779B97F4A7C15;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53 * 100.0;
}

// A distance matrix as the Python package writes it, or a full one.
std::string matrix_text(int order, bool full) {
    std::mt19937_64 engine(42);
    std::uniform_real_distribution<double> uniform(0.0, 100.0);
    std::string text;
    char number[32];
    for (int row = 0; row < order; ++row) {
        for (int column = 0; column < order; ++column) {
            if (full && column != row) {
                const int length = std::snprintf(number, sizeof number, "%.6f",
                                                 pair_distance(static_cast<std::uint64_t>(std::min(row, column)),
                                                               static_cast<std::uint64_t>(std::max(row, column))));
                text.append(number, static_cast<std::size_t>(length));
            } else if (column < row) {
                const auto written = std::to_chars(number, number + sizeof number, uniform(engine));
                text.append(number, written.ptr);
            } else {
                text += '0';
            }
            text += column + 1 < order ? ' ' : '\n';
        }
    }
    return text;
}

// Reads the numbers of the matrix file on `threads` threads, in pieces or
// (`sizes.piece` 0) in blocks through the stream, keeping those below the
// diagonal as a call does; the count read, or -1 on a fault.
// `numbers` is taken and touched once, outside the timings, as the triangle
// of a call is taken before its reading.
long read_on_threads(const fs::path& path, std::vector<double>& numbers, int order, int threads,
                     const grovelink::BlockSizes& sizes, double& sum) {
    const common::FileHandle file = common::open_for_reading(path.string().c_str());
    if (!file) return -1;
    const auto count = static_cast<long>(numbers.size());
    const auto take = [&](std::uint64_t first, const double* values, std::size_t n) {
        std::copy(values, values + n, numbers.begin() + static_cast<std::ptrdiff_t>(first));
    };
    const grovelink::KeptNumbers kept{static_cast<std::uint64_t>(order)};
    if (grovelink::read_numbers_in_blocks(file.get(), static_cast<std::uint64_t>(count), threads, kept, take, sizes) !=
        grovelink::BlockReadStatus::ok) {
        return -1;
    }
    sum += numbers[numbers.size() - 2];
    return count;
}

template <typename Read>
void time_reads(const char* what, std::size_t bytes, long expected, int repeats, Read read) {
    double best = 1e300;
    bool good = true;
    for (int i = 0; i < repeats; ++i) {
        double sum = 0.0;
        const auto start = std::chrono::steady_clock::now();
        const long count = read(sum);
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        good = good && count == expected;
        best = std::min(best, seconds.count());
    }
    const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
    std::printf("| %s | %.1f | %.4f | %.0f |%s\n", what, mb, best, mb / best, good ? "" : " WRONG COUNT");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    fs::create_directories(options.folder);
    std::printf("| file | MB | seconds | MB/s |\n|---|---|---|---|\n");

    const std::string rows = rows_text(options.rows, options.columns);
    const fs::path rows_file = options.folder / "rows.txt";
    bench::write_file(rows_file, rows);
    const std::string rows_name = std::to_string(options.rows) + " x " + std::to_string(options.columns);
    const auto read_all_of = [](const fs::path& path) { return [path](double& sum) { return read_all(path, sum); }; };
    time_reads(rows_name.c_str(), rows.size(), static_cast<long>(options.rows) * options.columns, options.repeats,
               read_all_of(rows_file));

    const std::string zeros = std::string(static_cast<std::size_t>(options.zeros_mb) << 20, '0') + "1\n";
    const fs::path zeros_file = options.folder / "zeros.txt";
    bench::write_file(zeros_file, zeros);
    const std::string zeros_name = "one token of " + std::to_string(options.zeros_mb) + " MB of zeros";
    time_reads(zeros_name.c_str(), zeros.size(), 1, options.repeats, read_all_of(zeros_file));

    // The same zeros behind a first digit are significant digits, each of
    // which moves the point, and which an exponent takes back.
    const std::size_t zero_count = static_cast<std::size_t>(options.zeros_mb) << 20;
    const std::string digits = "1" + std::string(zero_count, '0') + "e-" + std::to_string(zero_count) + "\n";
    const fs::path digits_file = options.folder / "digits.txt";
    bench::write_file(digits_file, digits);
    const std::string digits_name = "one token of " + std::to_string(options.zeros_mb) + " MB of significant digits";
    time_reads(digits_name.c_str(), digits.size(), 1, options.repeats, read_all_of(digits_file));

    const std::string matrix = matrix_text(options.matrix_order, options.full_matrix);
    const fs::path matrix_file = options.folder / "matrix.txt";
    bench::write_file(matrix_file, matrix);
    const long matrix_numbers = static_cast<long>(options.matrix_order) * options.matrix_order;
    const std::string matrix_name = std::to_string(options.matrix_order) + " x " +
                                    std::to_string(options.matrix_order) + " distance matrix";
    time_reads((matrix_name + ", one number after another").c_str(), matrix.size(), matrix_numbers, options.repeats,
               read_all_of(matrix_file));
    std::vector<double> numbers(static_cast<std::size_t>(matrix_numbers));
    grovelink::BlockSizes through_stream;
    through_stream.piece = 0;
    for (const int threads : options.threads) {
        for (const grovelink::BlockSizes& sizes : {grovelink::BlockSizes{}, through_stream}) {
            const std::string name = matrix_name + (sizes.piece > 0 ? ", in pieces" : ", in blocks through the stream") +
                                     " on " + std::to_string(threads) + " thread(s)";
            time_reads(name.c_str(), matrix.size(), matrix_numbers, options.repeats,
                       [&](double& sum) { return read_on_threads(matrix_file, numbers, options.matrix_order, threads, sizes, sum); });
        }
    }

    fs::remove_all(options.folder);
    return 0;
}

// The data file of a grovelink job, written from numbers in memory: every
// value as the shortest decimal text that reads back as the same double
// (std::to_chars), which is what grovelink's reading (std::from_chars behind
// common::parse_decimal) turns it back into, so a job run from this text is
// the job of the numbers themselves.
#pragma once

#include <cstdint>
#include <string>

namespace companion {

// What the numbers in memory are, and how they become the data file's rows.
enum class DataLayout : std::int32_t {
    // `rows` rows of `columns` values each, row after row: written as they
    // stand, one row per line.
    rows = 0,
    // An n x n matrix, row after row (rows = columns = n). grovelink reads
    // only the part below the diagonal (row b, column a, a < b), so that
    // part is written and the diagonal and everything above it as 0.
    square_lower = 1,
    // The n(n - 1)/2 distances of n objects in the order (0,1), (0,2), ...,
    // (0,n-1), (1,2), ...: written as the part below the diagonal of an
    // n x n matrix (rows = columns = n), the diagonal and above as 0.
    condensed_lower = 2,
};

struct DataShape {
    DataLayout layout = DataLayout::rows;
    std::int64_t rows = 0;
    std::int64_t columns = 0;
};

// Appends the lines of rows [first, last) of the data file: the values of a
// row separated by one blank, each row ended by a line feed.
void append_data_lines(std::string& out, const double* values, const DataShape& shape, std::int64_t first,
                       std::int64_t last);

enum class WriteStatus { ok, cannot_open, cannot_write, out_of_memory };

// Writes the whole data file to `path`, formatting batches of rows on up to
// `threads` threads and writing them in order. The file is the same for any
// number of threads.
WriteStatus write_data_file(const char* path, const double* values, const DataShape& shape, int threads);

}  // namespace companion

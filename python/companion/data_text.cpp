#include "data_text.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "worker_threads.h"

namespace companion {
namespace {

// The longest shortest-round-trip text of a double is 24 characters
// (-2.2250738585072014e-308).
constexpr std::size_t longest_number = 32;

// Text of about this many bytes is formatted as one batch, on one thread.
constexpr std::int64_t batch_bytes = std::int64_t{1} << 21;

// Rough text length of one value, for cutting the rows into batches.
constexpr std::int64_t typical_number_length = 20;

void append_shortest(std::string& out, double value) {
    char text[longest_number];
    const auto written = std::to_chars(text, text + sizeof text, value);
    out.append(text, written.ptr);
}

// Position of the distance of objects i < j (from 0) in the condensed order.
std::int64_t condensed_index(std::int64_t n, std::int64_t i, std::int64_t j) {
    return n * i - i * (i + 1) / 2 + (j - i - 1);
}

// Row `row` of a lower-triangle layout: its `row` values, then `n - row`
// zeros for the diagonal and what lies above it.
void append_lower_row(std::string& out, const double* values, const DataShape& shape, std::int64_t row) {
    const std::int64_t n = shape.columns;
    for (std::int64_t column = 0; column < row; ++column) {
        if (column > 0) out.push_back(' ');
        const double value = shape.layout == DataLayout::square_lower ? values[row * n + column]
                                                                       : values[condensed_index(n, column, row)];
        append_shortest(out, value);
    }
    for (std::int64_t column = row; column < n; ++column) out.append(column > 0 ? " 0" : "0");
    out.push_back('\n');
}

void append_plain_row(std::string& out, const double* values, std::int64_t columns, std::int64_t row) {
    for (std::int64_t column = 0; column < columns; ++column) {
        if (column > 0) out.push_back(' ');
        append_shortest(out, values[row * columns + column]);
    }
    out.push_back('\n');
}

// Estimated text length of a row, for the batches.
std::int64_t row_text_estimate(const DataShape& shape, std::int64_t row) {
    if (shape.layout == DataLayout::rows) return shape.columns * typical_number_length + 1;
    return row * typical_number_length + (shape.columns - row) * 2 + 1;
}

// Cuts rows 0 to rows - 1 into consecutive batches of about batch_bytes of
// text; returns the first row of each batch and, last, the row count.
std::vector<std::int64_t> batch_bounds(const DataShape& shape) {
    std::vector<std::int64_t> bounds{0};
    std::int64_t text = 0;
    for (std::int64_t row = 0; row < shape.rows; ++row) {
        text += row_text_estimate(shape, row);
        if (text >= batch_bytes) {
            bounds.push_back(row + 1);
            text = 0;
        }
    }
    if (bounds.back() != shape.rows) bounds.push_back(shape.rows);
    return bounds;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void append_data_lines(std::string& out, const double* values, const DataShape& shape, std::int64_t first,
                       std::int64_t last) {
    for (std::int64_t row = first; row < last; ++row) {
        if (shape.layout == DataLayout::rows) {
            append_plain_row(out, values, shape.columns, row);
        } else {
            append_lower_row(out, values, shape, row);
        }
    }
}

WriteStatus write_data_file(const char* path, const double* values, const DataShape& shape, int threads) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "wb"));
    if (!file) return WriteStatus::cannot_open;
    const std::vector<std::int64_t> bounds = batch_bounds(shape);
    const std::int64_t batch_count = static_cast<std::int64_t>(bounds.size()) - 1;
    // A round formats a few batches per thread side by side, then writes
    // them in order, so the text held at once stays bounded.
    const std::int64_t round_size = std::max(1, threads) * std::int64_t{4};
    std::vector<std::string> texts(static_cast<std::size_t>(std::min(round_size, std::max<std::int64_t>(batch_count, 1))));
    for (std::int64_t round_start = 0; round_start < batch_count; round_start += round_size) {
        const std::int64_t in_round = std::min(round_size, batch_count - round_start);
        std::atomic<bool> out_of_memory{false};
        grovelink::run_pieces(threads, in_round, [&](std::int64_t piece) {
            std::string& text = texts[static_cast<std::size_t>(piece)];
            text.clear();
            const std::int64_t batch = round_start + piece;
            try {
                append_data_lines(text, values, shape, bounds[static_cast<std::size_t>(batch)],
                                  bounds[static_cast<std::size_t>(batch) + 1]);
            } catch (const std::bad_alloc&) {
                out_of_memory = true;  // a piece must not throw
            }
        });
        if (out_of_memory) return WriteStatus::out_of_memory;
        for (std::int64_t piece = 0; piece < in_round; ++piece) {
            const std::string& text = texts[static_cast<std::size_t>(piece)];
            if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) return WriteStatus::cannot_write;
        }
    }
    if (std::fclose(file.release()) != 0) return WriteStatus::cannot_write;
    return WriteStatus::ok;
}

}  // namespace companion

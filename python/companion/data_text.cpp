#include "data_text.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace companion {
namespace {

// The longest shortest-round-trip text of a double is 24 characters
// (-2.2250738585072014e-308).
constexpr std::size_t longest_number = 32;

// Text of about this many bytes is formatted as one batch, on one thread.
constexpr std::int64_t batch_bytes = std::int64_t{1} << 20;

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

// A row of a lower-triangle layout: its `row` values below the diagonal
// (`lower` points at them), then n - row zeros for the diagonal and what
// lies above it.
void append_lower_row(std::string& out, const double* lower, std::int64_t row, std::int64_t n) {
    for (std::int64_t column = 0; column < row; ++column) {
        if (column > 0) out.push_back(' ');
        append_shortest(out, lower[column]);
    }
    for (std::int64_t column = row; column < n; ++column) out.append(column > 0 ? " 0" : "0");
    out.push_back('\n');
}

// The values below the diagonal of rows [first, last) of condensed
// distances, row after row, each row `last` values wide. Row b needs the
// distances (a, b) for a < b, which lie far apart in the condensed order;
// those of one a and the rows of the batch lie side by side, so they are
// read that way.
std::vector<double> condensed_rows(const double* values, std::int64_t n, std::int64_t first, std::int64_t last) {
    std::vector<double> rows(static_cast<std::size_t>((last - first) * last));
    for (std::int64_t a = 0; a + 1 < last; ++a) {
        const std::int64_t start = std::max(first, a + 1);
        const double* run = values + condensed_index(n, a, start);
        for (std::int64_t b = start; b < last; ++b) rows[static_cast<std::size_t>((b - first) * last + a)] = run[b - start];
    }
    return rows;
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
    const std::int64_t n = shape.columns;
    switch (shape.layout) {
        case DataLayout::rows:
            for (std::int64_t row = first; row < last; ++row) append_plain_row(out, values, n, row);
            return;
        case DataLayout::square_lower:
            for (std::int64_t row = first; row < last; ++row) append_lower_row(out, values + row * n, row, n);
            return;
        case DataLayout::condensed_lower: {
            const std::vector<double> rows = condensed_rows(values, n, first, last);
            for (std::int64_t row = first; row < last; ++row) {
                append_lower_row(out, rows.data() + (row - first) * last, row, n);
            }
            return;
        }
    }
}

namespace {

// The batches of a data file, formatted on several threads and written in
// order by the caller's thread as each is ready: the writer never waits for
// a whole round of batches, so a reader at the other end of a pipe gets the
// text as fast as it is made. A batch goes to slot batch % slots, which is
// free once the batch that many before it has been written.
class BatchPipeline {
public:
    BatchPipeline(const double* values, const DataShape& shape, int threads)
        : values_(values), shape_(shape), bounds_(batch_bounds(shape)),
          batch_count_(static_cast<std::int64_t>(bounds_.size()) - 1),
          slots_(static_cast<std::size_t>(2 * std::max(1, threads))), formatters_(std::max(1, threads)) {}

    WriteStatus write(std::FILE* file) {
        std::vector<std::thread> threads;
        for (int i = 0; i < formatters_; ++i) {
            try {
                threads.emplace_back([this] { format_batches(); });
            } catch (const std::system_error&) {
                break;  // the threads that started do the work
            }
        }
        if (threads.empty()) {
            // No thread at all: each batch is formatted, then written, here.
            for (std::int64_t batch = 0; batch < batch_count_; ++batch) {
                std::string text;
                append_batch(text, batch);
                if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) return WriteStatus::cannot_write;
            }
            return WriteStatus::ok;
        }
        const WriteStatus status = write_in_order(file);
        for (std::thread& thread : threads) thread.join();
        return out_of_memory_ ? WriteStatus::out_of_memory : status;
    }

private:
    struct Slot {
        std::string text;
        std::int64_t batch = -1;  // the batch whose text is ready in the slot, or -1
    };

    Slot& slot_of(std::int64_t batch) { return slots_[static_cast<std::size_t>(batch) % slots_.size()]; }

    void append_batch(std::string& text, std::int64_t batch) const {
        append_data_lines(text, values_, shape_, bounds_[static_cast<std::size_t>(batch)],
                          bounds_[static_cast<std::size_t>(batch) + 1]);
    }

    void format_batches() {
        for (;;) {
            std::int64_t batch = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (stopped_ || next_batch_ == batch_count_) return;
                batch = next_batch_++;
                const auto slot_count = static_cast<std::int64_t>(slots_.size());
                changed_.wait(lock, [&] { return stopped_ || written_ > batch - slot_count; });
                if (stopped_) return;
            }
            Slot& slot = slot_of(batch);
            slot.text.clear();
            try {
                append_batch(slot.text, batch);
            } catch (const std::bad_alloc&) {
                stop(true);
                return;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot.batch = batch;
            }
            changed_.notify_all();
        }
    }

    WriteStatus write_in_order(std::FILE* file) {
        for (std::int64_t batch = 0; batch < batch_count_; ++batch) {
            Slot& slot = slot_of(batch);
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return stopped_ || slot.batch == batch; });
                if (stopped_) return WriteStatus::cannot_write;
            }
            if (std::fwrite(slot.text.data(), 1, slot.text.size(), file) != slot.text.size()) {
                stop(false);
                return WriteStatus::cannot_write;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot.batch = -1;
                written_ = batch + 1;
            }
            changed_.notify_all();
        }
        return WriteStatus::ok;
    }

    void stop(bool out_of_memory) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
            out_of_memory_ = out_of_memory_ || out_of_memory;
        }
        changed_.notify_all();
    }

    const double* values_;
    const DataShape& shape_;
    const std::vector<std::int64_t> bounds_;
    const std::int64_t batch_count_;
    std::vector<Slot> slots_;
    const int formatters_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t next_batch_ = 0;  // the next batch to format
    std::int64_t written_ = 0;     // batches written so far
    bool stopped_ = false;
    bool out_of_memory_ = false;
};

}  // namespace

WriteStatus write_data_file(const char* path, const double* values, const DataShape& shape, int threads) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "wb"));
    if (!file) return WriteStatus::cannot_open;
    BatchPipeline pipeline(values, shape, threads);
    const WriteStatus status = pipeline.write(file.get());
    if (status != WriteStatus::ok) return status;
    if (std::fclose(file.release()) != 0) return WriteStatus::cannot_write;
    return WriteStatus::ok;
}

}  // namespace companion

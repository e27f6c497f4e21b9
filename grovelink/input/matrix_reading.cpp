#include "input/matrix_reading.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "file_handle.h"
#include "number_grammar.h"
#include "number_text.h"
#include "platform/worker_threads.h"

namespace grovelink {
namespace {

// Where a chunk's numbers go in the shared array of numbers. A text of n
// bytes holds at most n / 2 + 1 numbers (every number after the first
// starts after a character that ends the one before it and is no part of
// it, or after white space, and a number has a digit), so no chunk can
// reach the next one's place.
constexpr std::size_t place_of_chunk(std::size_t start, std::size_t index) { return start / 2 + index; }

std::size_t most_chunks(int threads) { return static_cast<std::size_t>(std::max(threads, 1)); }

struct ChunkRead {
    std::size_t count = 0;      // numbers read
    bool failed = false;        // a number was needed where none could be read
    bool unfinished = false;    // a number runs on to the end of what has been read
    std::size_t stop = 0;       // where that number starts, from the chunk's start
};

// Reads the numbers of `text` as "%lf" reads them, into `numbers`. When the
// text may continue (the last chunk, before the end of the file), a number
// that reaches its end is left for the next block.
ChunkRead read_chunk(std::string_view text, bool text_may_continue, double* numbers) {
    ChunkRead read;
    std::size_t p = 0;
    for (;;) {
        p += common::white_space_length(text.substr(p));
        if (p == text.size()) return read;
        const std::string_view rest = text.substr(p);
        const common::RealInText real = common::real_in_text(rest);
        if (real.reaches_end && text_may_continue) {
            read.unfinished = true;
            read.stop = p;
            return read;
        }
        if (!real.readable) {
            read.failed = true;
            return read;
        }
        const std::optional<double> value = common::real_value(rest.substr(0, real.length));
        if (!value) {
            read.failed = true;
            return read;
        }
        numbers[read.count++] = *value;
        p += real.length;
    }
}

class BlockReader {
public:
    BlockReader(std::FILE* stream, int threads, const TakeNumbers& take, const BlockSizes& sizes)
        : stream_(stream), threads_(std::max(threads, 1)), take_(take), sizes_(sizes), next_read_(sizes.first_read) {}

    BlockReadStatus read(std::uint64_t count);

private:
    // Reads the next part of the file behind the `held_` bytes kept; false
    // when the read fails. Throws std::bad_alloc when memory runs out.
    bool read_more();
    void make_room();
    // Cuts the held text at white space into chunks; their starts.
    std::vector<std::size_t> chunk_starts() const;
    void run(std::size_t pieces, const std::function<void(std::int64_t)>& piece);
    // Reads the number that fills all the held text, piece by piece.
    bool read_long_number();
    void take_one(double value);

    std::FILE* stream_;
    int threads_;
    const TakeNumbers& take_;
    BlockSizes sizes_;
    std::size_t next_read_;
    // Sized to the reads as they grow, so that a small file takes little.
    std::unique_ptr<char[]> text_;
    std::size_t text_size_ = 0;
    std::unique_ptr<double[]> numbers_;
    std::unique_ptr<WorkerTeam> team_;
    std::size_t held_ = 0;
    bool text_ended_ = false;
    std::uint64_t count_ = 0;
    std::uint64_t done_ = 0;
};

void BlockReader::make_room() {
    const std::size_t size = std::max(held_ + next_read_, 2 * next_read_);
    if (size <= text_size_) return;
    auto text = std::make_unique_for_overwrite<char[]>(size);
    if (held_ > 0) std::memcpy(text.get(), text_.get(), held_);
    numbers_.reset();  // held between rounds: nothing in it is kept
    numbers_ = std::make_unique_for_overwrite<double[]>(size / 2 + most_chunks(threads_));
    text_ = std::move(text);
    text_size_ = size;
}

bool BlockReader::read_more() {
    make_room();
    char* const into = text_.get() + held_;
    const std::size_t wanted = std::min(next_read_, text_size_ - held_);
    std::size_t got = std::fread(into, 1, wanted, stream_);
    if (got < wanted) {
        if (std::ferror(stream_)) return false;
        text_ended_ = true;
    }
    if (const void* mark = std::memchr(into, common::text_end_mark, got)) {
        got = static_cast<std::size_t>(static_cast<const char*>(mark) - into);
        text_ended_ = true;
    }
    held_ += got;
    next_read_ = std::min(next_read_ * 2, sizes_.largest_read);
    return true;
}

std::vector<std::size_t> BlockReader::chunk_starts() const {
    const std::size_t chunks =
        std::clamp<std::size_t>(held_ / std::max<std::size_t>(sizes_.smallest_chunk, 1), 1, most_chunks(threads_));
    std::vector<std::size_t> starts{0};
    for (std::size_t k = 1; k < chunks; ++k) {
        std::size_t cut = std::max(held_ / chunks * k, starts.back() + 1);
        while (cut < held_ && !common::is_c_space(static_cast<unsigned char>(text_[cut]))) ++cut;
        if (cut >= held_) break;
        starts.push_back(cut);
    }
    return starts;
}

void BlockReader::run(std::size_t pieces, const std::function<void(std::int64_t)>& piece) {
    if (pieces > 1 && !team_ && threads_ > 1) {
        try {
            team_ = std::make_unique<WorkerTeam>(threads_);
        } catch (const std::exception&) {
            threads_ = 1;  // the caller's thread alone reads the same numbers
        }
    }
    if (team_) {
        team_->run(static_cast<std::int64_t>(pieces), piece);
    } else {
        for (std::size_t i = 0; i < pieces; ++i) piece(static_cast<std::int64_t>(i));
    }
}

void BlockReader::take_one(double value) {
    take_(done_, &value, 1);
    ++done_;
}

bool BlockReader::read_long_number() {
    common::RealPieces real;
    std::size_t taken = real.take({text_.get(), held_});
    while (taken == held_ && !text_ended_) {
        held_ = 0;
        if (!read_more()) return false;
        taken = real.take({text_.get(), held_});
    }
    const int next = taken < held_ ? static_cast<unsigned char>(text_[taken]) : common::end_of_text;
    const std::optional<double> value = real.value_before(next);
    if (!value) return false;
    take_one(*value);
    std::memmove(text_.get(), text_.get() + taken, held_ - taken);
    held_ -= taken;
    return true;
}

BlockReadStatus BlockReader::read(std::uint64_t count) {
    count_ = count;
    if (count == 0) return BlockReadStatus::ok;
    struct Chunk {
        std::size_t start = 0;
        std::size_t end = 0;
        ChunkRead read;
        std::uint64_t first = 0;  // the number of the file its first number is
        std::size_t taken = 0;    // its numbers that are needed
    };
    std::vector<Chunk> chunks;
    while (done_ < count_) {
        // Nothing held is more than `largest_read` bytes, so the buffer
        // of twice that takes one more read.
        if (!text_ended_ && !read_more()) return BlockReadStatus::bad_data;
        if (held_ == 0) return BlockReadStatus::bad_data;

        const std::vector<std::size_t> starts = chunk_starts();
        chunks.assign(starts.size(), Chunk{});
        for (std::size_t k = 0; k < chunks.size(); ++k) {
            chunks[k].start = starts[k];
            chunks[k].end = k + 1 < starts.size() ? starts[k + 1] : held_;
        }
        run(chunks.size(), [&](std::int64_t k) {
            Chunk& chunk = chunks[static_cast<std::size_t>(k)];
            const bool last = static_cast<std::size_t>(k) + 1 == chunks.size();
            chunk.read = read_chunk({text_.get() + chunk.start, chunk.end - chunk.start}, last && !text_ended_,
                                    numbers_.get() + place_of_chunk(chunk.start, static_cast<std::size_t>(k)));
        });

        // The numbers in order, up to the first that is needed and missing.
        bool failed = false;
        for (Chunk& chunk : chunks) {
            chunk.first = done_;
            chunk.taken = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.read.count, count_ - done_));
            done_ += chunk.taken;
            if (done_ == count_) break;
            if (chunk.read.failed) {
                failed = true;
                break;
            }
        }
        run(chunks.size(), [&](std::int64_t k) {
            const Chunk& chunk = chunks[static_cast<std::size_t>(k)];
            if (chunk.taken > 0) {
                take_(chunk.first, numbers_.get() + place_of_chunk(chunk.start, static_cast<std::size_t>(k)),
                      chunk.taken);
            }
        });
        if (done_ == count_) return BlockReadStatus::ok;
        if (failed) return BlockReadStatus::bad_data;

        // Keep the number that runs on to the end of the block, if any.
        const Chunk& last = chunks.back();
        const std::size_t kept_from = last.read.unfinished ? last.start + last.read.stop : held_;
        std::memmove(text_.get(), text_.get() + kept_from, held_ - kept_from);
        held_ -= kept_from;
        if (held_ > sizes_.largest_read && !read_long_number()) return BlockReadStatus::bad_data;
    }
    return BlockReadStatus::ok;
}

}  // namespace

std::uint64_t block_reading_bytes(int threads, const BlockSizes& sizes) {
    // While a buffer grows the old text, at most half the new, lives beside it.
    return 3 * static_cast<std::uint64_t>(sizes.largest_read) +
           (static_cast<std::uint64_t>(sizes.largest_read) + most_chunks(threads)) * sizeof(double);
}

BlockReadStatus read_numbers_in_blocks(std::FILE* stream, std::uint64_t count, int threads, const TakeNumbers& take,
                                       const BlockSizes& sizes) {
    try {
        BlockReader reader(stream, threads, take, sizes);
        return reader.read(count);
    } catch (const std::bad_alloc&) {
        return BlockReadStatus::no_memory;
    }
}

}  // namespace grovelink

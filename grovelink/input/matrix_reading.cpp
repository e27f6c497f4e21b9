#include "input/matrix_reading.h"

#include <algorithm>
#include <atomic>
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
#include "platform/file_ranges.h"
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

// The end of the read of the stream that holds the byte at `offset`, when
// the stream is read front to back in the reads of `sizes`.
std::uint64_t end_of_stream_read_holding(std::uint64_t offset, const BlockSizes& sizes) {
    std::uint64_t end = 0;
    std::uint64_t read = std::max<std::size_t>(sizes.first_read, 1);
    while (end <= offset) {
        end += read;
        read = std::min<std::uint64_t>(read * 2, std::max<std::size_t>(sizes.largest_read, 1));
    }
    return end;
}

// Where the `count`-th number of `text` ends (the text holds that many).
std::size_t end_of_numbers(std::string_view text, std::size_t count) {
    std::size_t p = 0;
    for (std::size_t i = 0; i < count; ++i) {
        p += common::white_space_length(text.substr(p));
        p += common::real_in_text(text.substr(p)).length;
    }
    return p;
}

// A regular file read in pieces at their offsets, each piece on whichever
// thread is free. Piece k holds the numbers that start from the first
// white space at or after byte k * piece up to the first at or after the
// next piece's start (or the end of the file). Each piece is read and its
// numbers counted at once; its first number's place in the file is known
// when every piece before it has been counted, which happens in order: the
// pieces are handed out in ascending order, and each, once counted, waits
// for the one before it to pass its count on.
class PieceReader {
public:
    PieceReader(const FileRanges& file, std::uint64_t count, int threads, const TakeNumbers& take,
                const BlockSizes& sizes)
        : file_(file), count_(count), threads_(std::max(threads, 1)), take_(take), sizes_(sizes),
          piece_count_(static_cast<std::size_t>((file.size() + sizes.piece - 1) / sizes.piece)),
          buffers_(static_cast<std::size_t>(threads_)),
          buffer_taken_(std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(threads_))) {}

    PieceReadStatus read();

private:
    struct Buffers {
        std::unique_ptr<char[]> text;
        std::unique_ptr<double[]> numbers;
    };

    // What a piece holds, found before its place is known.
    struct Counted {
        std::string_view text;  // from its first cut to the next
        std::uint64_t text_start = 0;  // where that text starts in the file
        ChunkRead read;
        bool whole = false;  // read without a failure, cut, and free of the end mark
        std::uint64_t read_end = 0;  // the end of the bytes read for it
    };

    std::size_t text_capacity() const { return sizes_.piece + sizes_.piece_margin; }
    std::size_t take_buffer();
    Counted count_piece(std::size_t k, Buffers& buffers) const;
    void read_piece(std::size_t k);
    // Hands the numbers of the counted piece k that are needed, once its
    // place is known.
    void take_numbers(std::size_t k, const Counted& counted, Buffers& buffers);
    // The place of the counted piece k's first number, and how many of its
    // numbers are needed; false when the file is to be read through its
    // stream instead.
    bool place(std::size_t k, const Counted& counted, std::uint64_t& first, std::size_t& taken);
    bool reads_cover(std::uint64_t from, std::uint64_t to, char* scratch) const;
    void pass_on(std::size_t next);
    void wait_for_place(std::size_t k) const;
    void give_up();

    const FileRanges& file_;
    const std::uint64_t count_;
    const int threads_;
    const TakeNumbers& take_;
    const BlockSizes sizes_;
    const std::size_t piece_count_;
    std::vector<Buffers> buffers_;
    std::unique_ptr<std::atomic<bool>[]> buffer_taken_;

    // The pieces whose first number's place is known, and that place for
    // the piece `placed_` (written by the piece before it, before it moves
    // `placed_` on).
    std::atomic<std::uint64_t> placed_{0};
    std::uint64_t next_first_ = 0;
    std::atomic<bool> finished_{false};  // every number is placed
    std::atomic<bool> from_stream_{false};
};

std::size_t PieceReader::take_buffer() {
    // At most threads_ pieces are read at once, so one is free.
    for (;;) {
        for (std::size_t i = 0; i < buffers_.size(); ++i) {
            if (!buffer_taken_[i].exchange(true, std::memory_order_acquire)) return i;
        }
    }
}

PieceReader::Counted PieceReader::count_piece(std::size_t k, Buffers& buffers) const {
    Counted counted;
    const std::uint64_t start = static_cast<std::uint64_t>(k) * sizes_.piece;
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(file_.size() - start, text_capacity()));
    const std::optional<std::size_t> got = file_.read(start, buffers.text.get(), wanted);
    if (!got || *got < wanted) return counted;
    counted.read_end = start + *got;
    const char* const text = buffers.text.get();
    if (std::memchr(text, common::text_end_mark, *got) != nullptr) return counted;
    const bool reaches_file_end = counted.read_end == file_.size();
    // The first white space at or after `from`, or the end of the file.
    const auto cut_at = [&](std::size_t from) -> std::optional<std::size_t> {
        for (std::size_t i = from; i < *got; ++i) {
            if (common::is_c_space(static_cast<unsigned char>(text[i]))) return i;
        }
        if (reaches_file_end) return *got;
        return std::nullopt;
    };
    const std::optional<std::size_t> begin = k == 0 ? std::optional<std::size_t>(0) : cut_at(0);
    const std::optional<std::size_t> end = start + sizes_.piece >= file_.size() ? std::optional<std::size_t>(*got)
                                                                                 : cut_at(sizes_.piece);
    if (!begin || !end) return counted;
    counted.whole = true;
    if (*begin >= *end) return counted;  // the piece before holds all its text
    counted.text = {text + *begin, *end - *begin};
    counted.text_start = start + *begin;
    counted.read = read_chunk(counted.text, false, buffers.numbers.get());
    return counted;
}

bool PieceReader::place(std::size_t k, const Counted& counted, std::uint64_t& first, std::size_t& taken) {
    first = next_first_;
    const std::uint64_t wanted = count_ - first;
    if (!counted.whole) return false;
    if (counted.read.count >= wanted) {
        taken = static_cast<std::size_t>(wanted);
        finished_.store(true);
        return true;
    }
    // A fault, or the end of the file, before the last number needed.
    if (counted.read.failed || k + 1 == piece_count_) return false;
    taken = counted.read.count;
    next_first_ = first + taken;
    return true;
}

void PieceReader::pass_on(std::size_t next) {
    placed_.store(next, std::memory_order_release);
#ifdef __cpp_lib_atomic_wait
    placed_.notify_all();
#endif
}

void PieceReader::wait_for_place(std::size_t k) const {
    for (std::uint64_t placed = placed_.load(std::memory_order_acquire); placed < k;
         placed = placed_.load(std::memory_order_acquire)) {
#ifdef __cpp_lib_atomic_wait
        placed_.wait(placed, std::memory_order_acquire);
#endif
    }
}

void PieceReader::give_up() {
    from_stream_.store(true);
    pass_on(piece_count_);
}

bool PieceReader::reads_cover(std::uint64_t from, std::uint64_t to, char* scratch) const {
    while (from < to) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, text_capacity()));
        const std::optional<std::size_t> got = file_.read(from, scratch, size);
        if (!got || *got < size) return false;
        from += size;
    }
    return true;
}

void PieceReader::read_piece(std::size_t k) {
    if (finished_.load() || from_stream_.load()) return;
    const std::size_t mine = take_buffer();
    Buffers& buffers = buffers_[mine];
    try {
        if (!buffers.text) {
            buffers.text = std::make_unique_for_overwrite<char[]>(text_capacity());
            buffers.numbers = std::make_unique_for_overwrite<double[]>(text_capacity() / 2 + 1);
        }
        const Counted counted = count_piece(k, buffers);
        wait_for_place(k);
        take_numbers(k, counted, buffers);
    } catch (...) {
        give_up();
    }
    buffer_taken_[mine].store(false, std::memory_order_release);
}

void PieceReader::take_numbers(std::size_t k, const Counted& counted, Buffers& buffers) {
    // Once every number is placed, or the file is left to its stream, every
    // later piece has been let through.
    if (finished_.load() || from_stream_.load()) return;
    std::uint64_t first = 0;
    std::size_t taken = 0;
    if (!place(k, counted, first, taken)) {
        give_up();
        return;
    }
    const bool last = finished_.load();
    pass_on(last ? piece_count_ : k + 1);
    if (taken > 0) take_(first, buffers.numbers.get(), taken);
    if (!last) return;
    // The stream's reads would have gone on to the end of the read that
    // holds the character ending the last number; a failure there is met
    // here too.
    const std::uint64_t number_end = counted.text_start + end_of_numbers(counted.text, taken);
    if (number_end >= file_.size()) return;
    const std::uint64_t read_end = std::min(end_of_stream_read_holding(number_end, sizes_), file_.size());
    if (read_end > counted.read_end && !reads_cover(counted.read_end, read_end, buffers.text.get())) give_up();
}

PieceReadStatus PieceReader::read() {
    if (piece_count_ < 2) return PieceReadStatus::from_stream;
    const std::function<void(std::int64_t)> piece = [this](std::int64_t k) { read_piece(static_cast<std::size_t>(k)); };
    // No more threads than pieces.
    const int team_threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads_), piece_count_));
    std::unique_ptr<WorkerTeam> team;
    if (team_threads > 1) {
        try {
            team = std::make_unique<WorkerTeam>(team_threads);
        } catch (const std::exception&) {
            team.reset();  // the caller's thread alone reads the pieces
        }
    }
    if (team) {
        team->run(static_cast<std::int64_t>(piece_count_), piece);
    } else {
        for (std::size_t k = 0; k < piece_count_; ++k) piece(static_cast<std::int64_t>(k));
    }
    return finished_.load() && !from_stream_.load() ? PieceReadStatus::done : PieceReadStatus::from_stream;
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
    const std::uint64_t in_blocks = 3 * static_cast<std::uint64_t>(sizes.largest_read) +
                                    (static_cast<std::uint64_t>(sizes.largest_read) + most_chunks(threads)) * sizeof(double);
    // Each thread's piece of text and its numbers; they are released before
    // the file is read through its stream.
    const std::uint64_t piece_text = static_cast<std::uint64_t>(sizes.piece) + sizes.piece_margin;
    const std::uint64_t in_pieces = most_chunks(threads) * (piece_text + (piece_text / 2 + 1) * sizeof(double));
    return std::max(in_blocks, in_pieces);
}

PieceReadStatus read_numbers_in_pieces(std::FILE* stream, std::uint64_t count, int threads, const TakeNumbers& take,
                                       const BlockSizes& sizes) {
    if (count == 0 || sizes.piece == 0) return PieceReadStatus::from_stream;
    const std::optional<FileRanges> file = FileRanges::of(stream);
    if (!file) return PieceReadStatus::from_stream;
    try {
        PieceReader reader(*file, count, threads, take, sizes);
        return reader.read();
    } catch (const std::bad_alloc&) {
        return PieceReadStatus::from_stream;
    }
}

BlockReadStatus read_numbers_in_blocks(std::FILE* stream, std::uint64_t count, int threads, const TakeNumbers& take,
                                       const BlockSizes& sizes) {
    if (read_numbers_in_pieces(stream, count, threads, take, sizes) == PieceReadStatus::done) {
        return BlockReadStatus::ok;
    }
    try {
        BlockReader reader(stream, threads, take, sizes);
        return reader.read(count);
    } catch (const std::bad_alloc&) {
        return BlockReadStatus::no_memory;
    }
}

}  // namespace grovelink

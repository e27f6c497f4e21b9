#include "input/matrix_reading.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "file_handle.h"
#include "number_grammar.h"
#include "number_text.h"
#include "platform/file_ranges.h"
#include "platform/thread_lock.h"
#include "platform/worker_threads.h"

namespace grovelink {
namespace {

std::size_t most_chunks(int threads) { return static_cast<std::size_t>(std::max(threads, 1)); }

// A block read through the stream is cut into up to this many chunks a
// thread, handed out as threads come free, so that a thread the system
// sets aside holds back a smaller share of the block.
constexpr std::size_t chunks_per_thread = 4;

// The numbers of a text counted and checked, none converted.
struct ChunkRead {
    std::size_t count = 0;      // numbers read
    bool failed = false;        // a number was needed where none could be read
    bool unfinished = false;    // a number runs on to the end of what has been read
    std::size_t stop = 0;       // where that number starts, from the chunk's start
    bool glued = false;         // a number ends at a character other than white space
};

// Where every `mark_stride`-th number of a text starts to be looked for
// (the end of the number before it), noted while counting, so that handing
// goes straight to the numbers it needs.
constexpr std::size_t mark_stride = 64;

// The marks a text of `bytes` bytes takes: it holds at most bytes / 2 + 1
// numbers (every number after the first starts after a character that ends
// the one before it and is no part of it, or after white space, and a
// number has a digit), and one more mark may note where the search for a
// number after the last starts.
constexpr std::size_t marks_for(std::size_t bytes) { return (bytes / 2 + 1) / mark_stride + 1; }

// Each number a count meets, checked and not converted: false where it is
// too large for a double, which only a number that may overflow is
// converted to learn. The number is `real`, at the front of `text`.
struct CheckNumbers {
    bool number(std::string_view text, const common::RealInText& real) const {
        return !real.may_overflow || common::real_value(text.substr(0, real.length)).has_value();
    }
    void finish() const {}
};

// Each number a count meets, the first being number `first` of the file:
// the kept ones before number `end` converted and handed on in batches
// (each batch within one run of kept numbers), the others checked as
// CheckNumbers checks them. Counting and handing are then one walk, for
// text whose first number's place is known before it is counted.
class HandKeptNumbers {
public:
    HandKeptNumbers(const KeptNumbers& kept, const TakeNumbers& take, std::uint64_t first, std::uint64_t end)
        : kept_(kept), take_(take), end_(end), next_(first) {
        find_run(first);
    }

    // The next number of the text, `real` at the front of `text`: false
    // when it is too large for a double.
    bool number(std::string_view text, const common::RealInText& real) {
        const std::uint64_t i = next_++;
        if (i < run_begin_) return CheckNumbers{}.number(text, real);
        const std::optional<double> value = common::real_value(text.substr(0, real.length));
        if (!value) return false;
        if (batched_ == 0) batch_first_ = i;
        values_[batched_++] = *value;
        if (i + 1 == run_end_) {
            finish();
            find_run(run_end_);
        } else if (batched_ == batch) {
            finish();
        }
        return true;
    }

    // Hands the numbers batched.
    void finish() {
        if (batched_ > 0) take_(batch_first_, values_, batched_);
        batched_ = 0;
    }

private:
    // Handed from a buffer small enough for the stack.
    static constexpr std::size_t batch = 256;

    // The run of kept numbers from `i` on, ended at `end_`; none at all
    // (a run that starts past every number) from `end_` on.
    void find_run(std::uint64_t i) {
        const KeptNumbers::Run run = kept_.run_from(i);
        run_begin_ = run.begin < end_ ? run.begin : std::numeric_limits<std::uint64_t>::max();
        run_end_ = std::min(run.end, end_);
    }

    const KeptNumbers& kept_;
    const TakeNumbers& take_;
    const std::uint64_t end_;
    std::uint64_t next_;  // the place of the next number met
    std::uint64_t run_begin_ = 0;
    std::uint64_t run_end_ = 0;
    std::uint64_t batch_first_ = 0;
    std::size_t batched_ = 0;
    double values_[batch];
};

// Counts the numbers of `text` as "%lf" reads them, gives each to
// `numbers` (CheckNumbers or HandKeptNumbers) to be checked, and notes the
// marks: a number fails where the grammar finds none and where `numbers`
// finds it too large for a double. A byte that is neither white space nor
// part of a number, Ctrl-Z among them, fails where a number is needed. When
// the text may continue (the last chunk, before the end of the file), a
// number that reaches its end is left for the next block.
template <typename Numbers>
ChunkRead count_chunk(std::string_view text, bool text_may_continue, std::size_t* marks, Numbers& numbers) {
    ChunkRead read;
    std::size_t p = 0;
    for (;;) {
        if (read.count % mark_stride == 0) marks[read.count / mark_stride] = p;
        p += common::white_space_length(text.substr(p));
        if (p == text.size()) break;
        const std::string_view rest = text.substr(p);
        const common::RealInText real = common::real_in_text(rest);
        if (real.reaches_end && text_may_continue) {
            read.unfinished = true;
            read.stop = p;
            break;
        }
        if (!real.readable || !numbers.number(rest, real)) {
            read.failed = true;
            break;
        }
        ++read.count;
        p += real.length;
        if (p < text.size() && !common::is_c_space(static_cast<unsigned char>(text[p]))) read.glued = true;
    }
    numbers.finish();
    return read;
}

// Walks the `count` numbers of `text` (counted by count_chunk) from
// position `p`; returns where the last of them ends. Where no number is
// glued to the next, each ends at white space.
std::size_t skip_numbers(std::string_view text, std::size_t p, std::uint64_t count, bool glued) {
    for (std::uint64_t i = 0; i < count; ++i) {
        p += common::white_space_length(text.substr(p));
        p += glued ? common::real_in_text(text.substr(p)).length : common::token_length(text.substr(p));
    }
    return p;
}

// Where the search for number `index` of `text` starts (the end of the
// number before it), from the marks that count_chunk noted; `p`, where the
// search for number `from` starts, serves when it lies closer.
std::size_t position_of_number(std::string_view text, const ChunkRead& read, const std::size_t* marks,
                               std::size_t index, std::size_t from = 0, std::size_t p = 0) {
    const std::size_t past_mark = index % mark_stride;
    if (index - from <= past_mark) return skip_numbers(text, p, index - from, read.glued);
    return skip_numbers(text, marks[index / mark_stride], past_mark, read.glued);
}

// Hands the kept numbers among the first `taken` numbers of `text`, which
// count_chunk has counted and checked (with its marks), the first of them
// being number `first` of the file; false should a value not be had after
// all.
bool hand_kept_numbers(std::string_view text, const ChunkRead& read, const std::size_t* marks, std::uint64_t first,
                       std::size_t taken, const KeptNumbers& kept, const TakeNumbers& take) {
    // Handed in batches, from a buffer small enough for the stack.
    constexpr std::size_t batch = 256;
    double values[batch];
    const std::uint64_t end = first + taken;
    std::size_t p = 0;
    for (std::uint64_t i = first; i < end;) {
        const KeptNumbers::Run run = kept.run_from(i);
        if (run.begin >= end) break;
        p = position_of_number(text, read, marks, static_cast<std::size_t>(run.begin - first),
                               static_cast<std::size_t>(i - first), p);
        i = run.begin;
        const std::uint64_t run_end = std::min(run.end, end);
        while (i < run_end) {
            const auto now = static_cast<std::size_t>(std::min<std::uint64_t>(run_end - i, batch));
            for (std::size_t j = 0; j < now; ++j) {
                p += common::white_space_length(text.substr(p));
                const std::string_view rest = text.substr(p);
                const std::size_t length =
                    read.glued ? common::real_in_text(rest).length : common::token_length(rest);
                const std::optional<double> value = common::real_value(rest.substr(0, length));
                if (!value) return false;
                values[j] = *value;
                p += length;
            }
            take(i, values, now);
            i += now;
        }
    }
    return true;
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

// A regular file read in pieces at their offsets, on every thread. Piece k
// holds the numbers that start from the first white space at or after byte
// k * piece up to the first at or after the next piece's start (or the end
// of the file). A piece is read and its numbers counted into a free slot as
// soon as a thread and a slot are free, in ascending order of the pieces;
// its first number's place in the file is known once every piece before it
// has been counted, and the pieces are placed in order by whichever thread
// counts the last piece missing. A placed piece is handed (its kept numbers
// converted and handed on) by the next thread free, and its slot freed.
// Handing comes before counting, so that slots are freed first. On one
// thread each piece is placed before the next is taken, so a piece's kept
// numbers are handed in the walk that counts it. Which numbers a piece
// holds, where they go and whether the file is left to its stream follow
// from the text (and from whether its reads and the slots' memory are had)
// alone, whatever the threads and their timing. The slots, two per thread,
// bound the memory: 2 x threads x (piece + margin) bytes of text and their
// marks.
class PieceReader {
public:
    PieceReader(const FileRanges& file, std::uint64_t count, int threads, const KeptNumbers& kept,
                const TakeNumbers& take, const BlockSizes& sizes)
        : file_(file), count_(count), kept_(kept), take_(take), sizes_(sizes),
          piece_count_(static_cast<std::size_t>((file.size() + sizes.piece - 1) / sizes.piece)),
          threads_(static_cast<int>(std::min<std::size_t>(most_chunks(threads), piece_count_))),
          slots_(2 * static_cast<std::size_t>(std::max(threads_, 1))),
          slot_of_piece_(piece_count_, no_slot) {
        for (std::size_t i = slots_.size(); i > 0; --i) free_slots_.push_back(i - 1);
    }

    PieceReadStatus read();

private:
    static constexpr std::size_t no_slot = static_cast<std::size_t>(-1);

    // A piece of text and what was found in it.
    struct Slot {
        std::unique_ptr<char[]> text;  // taken when first used, and its marks
        std::unique_ptr<std::size_t[]> marks;
        std::size_t piece = 0;
        std::string_view numbers_text;  // from its first cut to the next
        std::uint64_t text_start = 0;   // where that text starts in the file
        ChunkRead read;
        bool whole = false;             // read without a failure, cut, and free of the end mark
        std::uint64_t read_end = 0;     // the end of the bytes read for it
        // Known once placed: the place of its first number, how many of its
        // numbers are needed, and whether it holds the last one needed.
        std::uint64_t first = 0;
        std::size_t taken = 0;
        bool last = false;
        // Its first number's place known when it was taken (in `first`):
        // its kept numbers are handed in the walk that counts it.
        bool handed_in_count = false;
    };

    std::size_t text_capacity() const { return sizes_.piece + sizes_.piece_margin; }
    // The loop of one thread: hands placed pieces and counts new ones until
    // there is nothing left to do.
    void work();
    void count_piece(Slot& slot) const;
    void hand_piece(Slot& slot);
    // Places the counted pieces that follow the placed ones (under the lock).
    void place_counted();
    // Places the counted piece `slot`: false when the file is to be read
    // through its stream instead.
    bool place(Slot& slot);
    bool reads_cover(std::uint64_t from, std::uint64_t to, char* scratch) const;
    void give_up();
    void stop_for_stream();  // under the lock
    bool stopped() const { return finished_ || from_stream_; }

    const FileRanges& file_;
    const std::uint64_t count_;
    const KeptNumbers kept_;
    const TakeNumbers& take_;
    const BlockSizes sizes_;
    const std::size_t piece_count_;
    const int threads_;
    std::vector<Slot> slots_;

    // Under the lock: the slots free, the slot of every counted piece not
    // yet placed, the placed pieces waiting to be handed.
    ThreadLock lock_;  // its signal: something above changed
    std::vector<std::size_t> free_slots_;
    std::vector<std::size_t> slot_of_piece_;
    std::vector<std::size_t> placed_slots_;
    std::size_t next_piece_ = 0;   // the next piece to count
    std::size_t next_placed_ = 0;  // the next piece to place
    std::uint64_t next_first_ = 0; // the place of its first number
    bool finished_ = false;        // every number needed is placed
    bool from_stream_ = false;
    // Read on one thread, where every piece before the one taken has been
    // placed: each piece is counted and handed in one walk. On several
    // threads a piece is handed only once placed, even when its first
    // number's place is known sooner, so that a thread held up while
    // handing holds back no placing of the pieces after its own.
    bool one_walk_ = false;
};

void PieceReader::count_piece(Slot& slot) const {
    const std::size_t k = slot.piece;
    slot.numbers_text = {};
    slot.read = ChunkRead{};
    slot.whole = false;
    const std::uint64_t start = static_cast<std::uint64_t>(k) * sizes_.piece;
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(file_.size() - start, text_capacity()));
    const std::optional<std::size_t> got = file_.read(start, slot.text.get(), wanted);
    if (!got || *got < wanted) return;
    slot.read_end = start + *got;
    // A Ctrl-Z among the numbers needed fails where a number is needed (or
    // ends the one before it, as the end of the text would): the file is
    // then left to its stream, which ends the text there.
    const char* const text = slot.text.get();
    const bool reaches_file_end = slot.read_end == file_.size();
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
    if (!begin || !end) return;
    slot.whole = true;
    if (*begin >= *end) return;  // the piece before holds all its text
    slot.numbers_text = {text + *begin, *end - *begin};
    slot.text_start = start + *begin;
    if (slot.handed_in_count) {
        HandKeptNumbers numbers(kept_, take_, slot.first, count_);
        slot.read = count_chunk(slot.numbers_text, false, slot.marks.get(), numbers);
    } else {
        CheckNumbers numbers;
        slot.read = count_chunk(slot.numbers_text, false, slot.marks.get(), numbers);
    }
}

bool PieceReader::place(Slot& slot) {
    slot.first = next_first_;
    const std::uint64_t wanted = count_ - slot.first;
    if (!slot.whole) return false;
    if (slot.read.count >= wanted) {
        slot.taken = static_cast<std::size_t>(wanted);
        slot.last = true;
        finished_ = true;
        return true;
    }
    // A fault, or the end of the file, before the last number needed.
    if (slot.read.failed || slot.piece + 1 == piece_count_) return false;
    slot.taken = slot.read.count;
    next_first_ = slot.first + slot.taken;
    return true;
}

void PieceReader::place_counted() {
    while (!stopped() && next_placed_ < piece_count_ && slot_of_piece_[next_placed_] != no_slot) {
        const std::size_t s = slot_of_piece_[next_placed_];
        ++next_placed_;
        if (!place(slots_[s])) {
            free_slots_.push_back(s);
            stop_for_stream();
            return;
        }
        if (slots_[s].taken > 0) {
            placed_slots_.push_back(s);
        } else {
            free_slots_.push_back(s);
        }
    }
}

void PieceReader::stop_for_stream() {
    from_stream_ = true;
    // Nothing placed is of use any more.
    free_slots_.insert(free_slots_.end(), placed_slots_.begin(), placed_slots_.end());
    placed_slots_.clear();
}

void PieceReader::give_up() {
    {
        const std::lock_guard<ThreadLock> lock(lock_);
        stop_for_stream();
    }
    lock_.wake_all();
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

void PieceReader::hand_piece(Slot& slot) {
    if (!slot.handed_in_count && !hand_kept_numbers(slot.numbers_text, slot.read, slot.marks.get(), slot.first, slot.taken, kept_, take_)) {
        give_up();
        return;
    }
    if (!slot.last) return;
    // The stream's reads would have gone on to the end of the read that
    // holds the character ending the last number; a failure there is met
    // here too.
    const std::uint64_t number_end =
        slot.text_start + position_of_number(slot.numbers_text, slot.read, slot.marks.get(), slot.taken);
    if (number_end >= file_.size()) return;
    const std::uint64_t read_end = std::min(end_of_stream_read_holding(number_end, sizes_), file_.size());
    if (read_end > slot.read_end && !reads_cover(slot.read_end, read_end, slot.text.get())) give_up();
}

void PieceReader::work() {
    std::unique_lock<ThreadLock> lock(lock_);
    for (;;) {
        if (!placed_slots_.empty()) {
            const std::size_t s = placed_slots_.back();
            placed_slots_.pop_back();
            lock.unlock();
            hand_piece(slots_[s]);
            lock.lock();
            free_slots_.push_back(s);
            lock_.wake_all();
        } else if (!stopped() && next_piece_ < piece_count_ && !free_slots_.empty()) {
            const std::size_t s = free_slots_.back();
            free_slots_.pop_back();
            Slot& slot = slots_[s];
            slot.piece = next_piece_++;
            // On one thread every piece before it has been placed.
            slot.handed_in_count = one_walk_;
            if (one_walk_) slot.first = next_first_;
            lock.unlock();
            try {
                if (!slot.text) {
                    slot.text = std::make_unique_for_overwrite<char[]>(text_capacity());
                    slot.marks = std::make_unique_for_overwrite<std::size_t[]>(marks_for(text_capacity()));
                }
                count_piece(slot);
            } catch (const std::bad_alloc&) {
                slot.whole = false;  // placed, it leaves the file to its stream
            }
            lock.lock();
            slot_of_piece_[slot.piece] = s;
            place_counted();
            lock_.wake_all();
        } else if (stopped() || next_placed_ == piece_count_) {
            return;  // nothing more will be placed
        } else {
            lock_.wait_once();
        }
    }
}

PieceReadStatus PieceReader::read() {
    if (piece_count_ < 2) return PieceReadStatus::from_stream;
    const std::function<void(std::int64_t)> worker = [this](std::int64_t) {
        try {
            work();
        } catch (...) {
            give_up();
        }
    };
    std::unique_ptr<WorkerTeam> team;
    if (threads_ > 1) {
        try {
            team = std::make_unique<WorkerTeam>(threads_);
        } catch (const std::exception&) {
            team.reset();  // the caller's thread alone reads the pieces
        }
    }
    if (team) {
        team->run(threads_, worker);
    } else {
        one_walk_ = true;
        work();
    }
    return finished_ && !from_stream_ ? PieceReadStatus::done : PieceReadStatus::from_stream;
}

class BlockReader {
public:
    BlockReader(std::FILE* stream, int threads, const KeptNumbers& kept, const TakeNumbers& take,
                const BlockSizes& sizes)
        : stream_(stream), threads_(std::max(threads, 1)), kept_(kept), take_(take), sizes_(sizes),
          next_read_(sizes.first_read) {}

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
    const KeptNumbers kept_;
    const TakeNumbers& take_;
    BlockSizes sizes_;
    std::size_t next_read_;
    // Sized to the reads as they grow, so that a small file takes little.
    std::unique_ptr<char[]> text_;
    std::size_t text_size_ = 0;
    std::unique_ptr<std::size_t[]> marks_;  // the chunks' marks (count_chunk)
    std::size_t marks_size_ = 0;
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
        std::clamp<std::size_t>(held_ / std::max<std::size_t>(sizes_.smallest_chunk, 1), 1,
                                chunks_per_thread * most_chunks(threads_));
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
    if (kept_.run_from(done_).begin == done_) take_(done_, &value, 1);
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
        std::size_t marks = 0;    // where its marks start in `marks_`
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
        std::size_t marks = 0;
        for (std::size_t k = 0; k < chunks.size(); ++k) {
            chunks[k].start = starts[k];
            chunks[k].end = k + 1 < starts.size() ? starts[k + 1] : held_;
            chunks[k].marks = marks;
            marks += marks_for(chunks[k].end - chunks[k].start);
        }
        if (marks_size_ < marks) {
            marks_.reset();  // nothing in it is kept between rounds
            marks_ = std::make_unique_for_overwrite<std::size_t[]>(marks);
            marks_size_ = marks;
        }
        // The numbers in order, up to the first that is needed and missing:
        // false once no more numbers are needed, or none can be had.
        bool failed = false;
        const auto place = [&](Chunk& chunk) {
            chunk.first = done_;
            chunk.taken = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.read.count, count_ - done_));
            done_ += chunk.taken;
            failed = done_ < count_ && chunk.read.failed;
            return done_ < count_ && !failed;
        };
        const auto text_of = [&](const Chunk& chunk) {
            return std::string_view(text_.get() + chunk.start, chunk.end - chunk.start);
        };
        const auto may_continue = [&](std::size_t k) { return k + 1 == chunks.size() && !text_ended_; };
        std::atomic<bool> values_had{true};
        if (threads_ == 1) {
            // Each chunk's first number's place is known before it is
            // counted: counted and handed in one walk.
            for (std::size_t k = 0; k < chunks.size(); ++k) {
                Chunk& chunk = chunks[k];
                HandKeptNumbers numbers(kept_, take_, done_, count_);
                chunk.read = count_chunk(text_of(chunk), may_continue(k), marks_.get() + chunk.marks, numbers);
                if (!place(chunk)) break;
            }
        } else {
            run(chunks.size(), [&](std::int64_t k) {
                Chunk& chunk = chunks[static_cast<std::size_t>(k)];
                CheckNumbers numbers;
                chunk.read = count_chunk(text_of(chunk), may_continue(static_cast<std::size_t>(k)),
                                         marks_.get() + chunk.marks, numbers);
            });
            for (Chunk& chunk : chunks) {
                if (!place(chunk)) break;
            }
            run(chunks.size(), [&](std::int64_t k) {
                const Chunk& chunk = chunks[static_cast<std::size_t>(k)];
                if (chunk.taken > 0 && !hand_kept_numbers(text_of(chunk), chunk.read, marks_.get() + chunk.marks,
                                                          chunk.first, chunk.taken, kept_, take_)) {
                    values_had.store(false);
                }
            });
        }
        if (!values_had.load()) return BlockReadStatus::bad_data;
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

KeptNumbers::Run KeptNumbers::run_from(std::uint64_t i) const {
    constexpr std::uint64_t none_after = std::numeric_limits<std::uint64_t>::max();
    if (matrix_order == 0) return {i, none_after};
    std::uint64_t row = i / matrix_order;
    std::uint64_t column = i % matrix_order;
    // On or above the diagonal: the run is the next row's start.
    if (column >= row) {
        ++row;
        column = 0;
    }
    return {row * matrix_order + column, row * matrix_order + row};
}

std::uint64_t block_reading_bytes(int threads, const BlockSizes& sizes) {
    // While a buffer grows the old text, at most half the new, lives beside
    // it; the marks of the chunks of the buffer of at most twice a read.
    const std::uint64_t in_blocks = 3 * static_cast<std::uint64_t>(sizes.largest_read) +
                                    (marks_for(2 * sizes.largest_read) + 2 * chunks_per_thread * most_chunks(threads)) * sizeof(std::size_t);
    // Two slots of a piece's text and its marks for each thread that reads
    // pieces; they are released before the file is read through its stream.
    const std::uint64_t piece_text = static_cast<std::uint64_t>(sizes.piece) + sizes.piece_margin;
    const std::uint64_t in_pieces =
        sizes.piece == 0 ? 0
                         : 2 * most_chunks(threads) *
                               (piece_text + marks_for(static_cast<std::size_t>(piece_text)) * sizeof(std::size_t));
    return std::max(in_blocks, in_pieces);
}

BlockSizes block_sizes_for_file(std::uint64_t file_bytes, const BlockSizes& sizes) {
    constexpr std::uint64_t smallest_read = std::uint64_t{1} << 12;
    std::uint64_t past_end = smallest_read;
    while (past_end <= file_bytes && past_end < sizes.largest_read) past_end *= 2;
    BlockSizes bounded = sizes;
    bounded.largest_read = static_cast<std::size_t>(std::min<std::uint64_t>(sizes.largest_read, past_end));
    bounded.first_read = std::min(sizes.first_read, bounded.largest_read);
    if (file_bytes <= sizes.piece) bounded.piece = 0;
    return bounded;
}

PieceReadStatus read_numbers_in_pieces(std::FILE* stream, std::uint64_t count, int threads, const KeptNumbers& kept,
                                       const TakeNumbers& take, const BlockSizes& sizes) {
    if (count == 0 || sizes.piece == 0) return PieceReadStatus::from_stream;
    const std::optional<FileRanges> file = FileRanges::of(stream);
    if (!file) return PieceReadStatus::from_stream;
    try {
        PieceReader reader(*file, count, threads, kept, take, sizes);
        return reader.read();
    } catch (const std::bad_alloc&) {
        return PieceReadStatus::from_stream;
    }
}

BlockReadStatus read_numbers_in_blocks(std::FILE* stream, std::uint64_t count, int threads, const KeptNumbers& kept,
                                       const TakeNumbers& take, const BlockSizes& sizes) {
    if (read_numbers_in_pieces(stream, count, threads, kept, take, sizes) == PieceReadStatus::done) {
        return BlockReadStatus::ok;
    }
    try {
        BlockReader reader(stream, threads, kept, take, sizes);
        return reader.read(count);
    } catch (const std::bad_alloc&) {
        return BlockReadStatus::no_memory;
    }
}

}  // namespace grovelink

// The numbers of a data file read on several threads at once. The numbers,
// their order and every fault are the same as reading them one after
// another with DataTokens (data_tokens.h): white space ends every number, so
// text cut there keeps each number whole, and each part reads as "%lf"
// would.
//
// Every number of the text is walked and checked, but only those the caller
// keeps (KeptNumbers) are converted to doubles and handed on: a number that
// is not kept still fails where it is no number or too large for a double,
// and nothing else about it is looked at. On several threads text is read
// in two steps: first its numbers are counted and checked, which needs no
// knowledge of where in the file they stand; then, once the numbers before
// it have been counted, the text is walked again and the kept numbers among
// its own are converted. On one thread the numbers before a text are
// counted before it is reached, and its kept numbers are converted in the
// walk that counts it.
//
// A regular file is read in pieces (`piece` bytes each), every thread
// reading its own pieces at their offsets (platform/file_ranges.h) and
// cutting each at the first white space at or after its start. A piece
// counted is held in one of two slots per thread until its numbers are
// handed, so a thread that falls behind on one piece holds back the
// handing of the pieces after it but not their reading and counting,
// within the slots. When a piece shows anything but plain numbers where
// numbers are needed (a fault, the end of the file, a Ctrl-Z, a failed
// read, a run of more than `piece_margin` bytes without white space at a
// cut), the file is read again from its start as below, which says what
// happens; so does a file that cannot be read at offsets. The reads at
// offsets cover at least every byte that reading the stream would have
// read, so a read that fails there is met either way.
//
// Read through its stream, the file is read front to back on the caller's
// thread, in blocks cut at white space into chunks, in reads of
// `first_read` bytes, then twice as many with each read up to
// `largest_read`, and only while numbers are still needed: a read that
// fails is a fault (none of its text counts), one never made is never met.
// A number that runs on to the end of what has been read waits for the next
// read; one longer than `largest_read` is read piece by piece in bounded
// memory. A byte 0x1A (Ctrl-Z) ends the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

namespace grovelink {

struct BlockSizes {
    std::size_t first_read = std::size_t{1} << 16;
    std::size_t largest_read = std::size_t{1} << 21;
    // A block is shared out only in chunks of at least this many bytes.
    std::size_t smallest_chunk = std::size_t{1} << 16;
    // Reading at offsets: the bytes of a piece, and how far behind its end
    // a piece looks for the white space where the next one starts. A file
    // of at most one piece, and every file when `piece` is 0, is read
    // through its stream.
    std::size_t piece = std::size_t{1} << 20;
    std::size_t piece_margin = std::size_t{1} << 16;
};

// Memory the reader takes on `threads` threads: two pieces of text a
// thread when reading in pieces (none when `piece` is 0), the blocks' text
// when reading through the stream, whichever is more; no array of numbers.
std::uint64_t block_reading_bytes(int threads, const BlockSizes& sizes = {});

// The sizes for a file of `file_bytes` bytes, so that the memory the reader
// is planned for and takes is bounded by the file's size: no read larger
// than the power of two past its end (4 KiB at the least), and no reading
// in pieces for a file of at most one piece, which is read through its
// stream anyway. A file read in the reads of `sizes` reaches its end in the
// same read as in these (each read is at least as large as all before it
// together), so the same bytes are read and the same faults met; a file
// that has grown since is still read whole, in more reads.
BlockSizes block_sizes_for_file(std::uint64_t file_bytes, const BlockSizes& sizes = {});

// The numbers of the file that the caller keeps, counted from 0: every
// number, or, for the rows of a square matrix of `matrix_order` numbers
// each, read row after row, those below its diagonal (column < row).
struct KeptNumbers {
    std::uint64_t matrix_order = 0;  // 0: every number

    // A run of kept numbers, [begin, end), all in one row of a matrix.
    struct Run {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
    };
    // The first run of kept numbers that holds a number at or after `i`,
    // starting at `i` when `i` is kept.
    Run run_from(std::uint64_t i) const;
};

// Hands the kept numbers first, first + 1, ..., first + count - 1 of the
// file, all in one run of kept numbers, in that order. Calls for different
// ranges may run at once on different threads. Every kept number is handed
// and no other; one handed before the file is read again from its start is
// handed again, with the same value.
using TakeNumbers = std::function<void(std::uint64_t first, const double* numbers, std::size_t count)>;

enum class BlockReadStatus { ok, bad_data, no_memory };

// Reads the first `count` numbers of the stream, from where it stands, on
// up to `threads` threads. bad_data when the text ends first, a number is
// needed where none can be read, or a read of the file fails; the numbers
// handed before then are of no use.
BlockReadStatus read_numbers_in_blocks(std::FILE* stream, std::uint64_t count, int threads, const KeptNumbers& kept,
                                       const TakeNumbers& take, const BlockSizes& sizes = {});

// The reading in pieces at offsets alone, which read_numbers_in_blocks tries
// first: done when it has handed all `count` numbers, from_stream when the
// file is to be read through its stream instead (see above), which this
// leaves untouched.
enum class PieceReadStatus { done, from_stream };
PieceReadStatus read_numbers_in_pieces(std::FILE* stream, std::uint64_t count, int threads, const KeptNumbers& kept,
                                       const TakeNumbers& take, const BlockSizes& sizes = {});

}  // namespace grovelink

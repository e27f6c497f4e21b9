// The numbers of a data file read on several threads at once. The numbers,
// their order and every fault are the same as reading them one after
// another with DataTokens (data_tokens.h): white space ends every number, so
// text cut there keeps each number whole, and each part reads as "%lf"
// would.
//
// A regular file is read in pieces (`piece` bytes each), every thread
// reading its own pieces at their offsets (platform/file_ranges.h) and
// cutting each at the first white space at or after its start. When a
// piece shows anything but plain numbers where numbers are needed (a fault,
// the end of the file, a Ctrl-Z, a failed read, a run of more than
// `piece_margin` bytes without white space at a cut), the file is read again
// from its start as below, which says what happens; so does a file that
// cannot be read at offsets. The reads at offsets cover at least every byte
// that reading the stream would have read, so a read that fails there is met
// either way.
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

// Memory the reader takes on `threads` threads.
std::uint64_t block_reading_bytes(int threads, const BlockSizes& sizes = {});

// Hands the numbers first, first + 1, ..., first + count - 1 of the file, in
// that order. Calls for different ranges may run at once on different
// threads. Every number is handed; one handed before the file is read again
// from its start is handed again, with the same value.
using TakeNumbers = std::function<void(std::uint64_t first, const double* numbers, std::size_t count)>;

enum class BlockReadStatus { ok, bad_data, no_memory };

// Reads the first `count` numbers of the stream, from where it stands, on
// up to `threads` threads. bad_data when the text ends first, a number is
// needed where none can be read, or a read of the file fails; the numbers
// handed before then are of no use.
BlockReadStatus read_numbers_in_blocks(std::FILE* stream, std::uint64_t count, int threads, const TakeNumbers& take,
                                       const BlockSizes& sizes = {});

// The reading in pieces at offsets alone, which read_numbers_in_blocks tries
// first: done when it has handed all `count` numbers, from_stream when the
// file is to be read through its stream instead (see above), which this
// leaves untouched.
enum class PieceReadStatus { done, from_stream };
PieceReadStatus read_numbers_in_pieces(std::FILE* stream, std::uint64_t count, int threads, const TakeNumbers& take,
                                       const BlockSizes& sizes = {});

}  // namespace grovelink

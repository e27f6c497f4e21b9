// The numbers of a data file read in blocks, each block cut at white space
// into chunks that several threads read at once. The numbers, their order
// and every fault are the same as reading them one after another with
// DataTokens (data_tokens.h): white space ends every number, so a cut there
// keeps each number whole, and each chunk reads as "%lf" would.
//
// The file is read front to back on the caller's thread, in reads of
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
};

// Memory the reader takes on `threads` threads.
std::uint64_t block_reading_bytes(int threads, const BlockSizes& sizes = {});

// Hands the numbers first, first + 1, ..., first + count - 1 of the file, in
// that order. Calls for different ranges may run at once on different
// threads; every number is handed exactly once.
using TakeNumbers = std::function<void(std::uint64_t first, const double* numbers, std::size_t count)>;

enum class BlockReadStatus { ok, bad_data, no_memory };

// Reads the first `count` numbers of the stream, from where it stands, on
// up to `threads` threads. bad_data when the text ends first, a number is
// needed where none can be read, or a read of the file fails; the numbers
// handed before then are of no use.
BlockReadStatus read_numbers_in_blocks(std::FILE* stream, std::uint64_t count, int threads, const TakeNumbers& take,
                                       const BlockSizes& sizes = {});

}  // namespace grovelink

// The numbers of a data file read on several threads against the same
// numbers read one after another (DataTokens): the same numbers, bit for
// bit, and the same faults, with pieces, reads and chunks small enough that
// every number, white-space run, fault and Ctrl-Z meets a cut somewhere,
// on one thread (each stretch of text counted and handed in one walk) and
// on several (counted, then handed once placed). Then whole calls on a
// matrix, on one thread and on several.
#include "input/matrix_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "input/data_tokens.h"
#include "file_handle.h"
#include "number_grammar.h"
#include "platform/file_ranges.h"
#include "run_call.h"
#include "temp_folder.h"

namespace grovelink {
namespace {

using testsupport::InFolder;
using testsupport::TempFolder;

// The first `count` numbers of the file as raw bits, or nothing on a fault.
using Numbers = std::optional<std::vector<std::uint64_t>>;

std::uint64_t bits_of(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

common::FileHandle opened(const TempFolder& folder) {
    return common::open_for_reading((folder / "data.txt").string().c_str());
}

Numbers read_one_after_another(const TempFolder& folder, std::uint64_t count) {
    const common::FileHandle file = opened(folder);
    DataTokens tokens(file.get());
    std::vector<std::uint64_t> numbers;
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto value = tokens.next_number();
        if (!value || tokens.read_failed()) return std::nullopt;
        numbers.push_back(bits_of(*value));
    }
    if (tokens.read_failed()) return std::nullopt;
    return numbers;
}

// The numbers a reader hands over, each by its place, and how often each
// place was handed.
struct HandedNumbers {
    explicit HandedNumbers(std::uint64_t count) : numbers(count), handed(count, 0) {}
    std::vector<std::uint64_t> numbers;
    std::vector<int> handed;

    auto taker() {
        return [this](std::uint64_t first, const double* values, std::size_t n) {
            if (first + n > numbers.size()) {
                ADD_FAILURE() << "numbers " << first << " to " << first + n - 1 << " handed, of " << numbers.size();
                return;
            }
            for (std::size_t i = 0; i < n; ++i) {
                numbers[first + i] = bits_of(values[i]);
                ++handed[first + i];
            }
        };
    }
};

// The kept numbers read through read_numbers_in_blocks: each kept one
// handed at least once (pieces read before the file is read through its
// stream hand theirs twice), no other ever.
Numbers read_in_blocks(const TempFolder& folder, std::uint64_t count, int threads, const BlockSizes& sizes,
                       const KeptNumbers& kept = {}) {
    const common::FileHandle file = opened(folder);
    HandedNumbers handed(count);
    const BlockReadStatus status = read_numbers_in_blocks(file.get(), count, threads, kept, handed.taker(), sizes);
    EXPECT_NE(status, BlockReadStatus::no_memory);
    if (status != BlockReadStatus::ok) return std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (kept.run_from(i).begin == i) {
            EXPECT_GE(handed.handed[i], 1) << "number " << i;
        } else {
            EXPECT_EQ(handed.handed[i], 0) << "number " << i;
        }
    }
    return handed.numbers;
}

// The kept numbers read in pieces alone, each handed once, or nothing when
// the file is left to be read through its stream.
Numbers read_in_pieces(const TempFolder& folder, std::uint64_t count, int threads, const BlockSizes& sizes,
                       const KeptNumbers& kept = {}) {
    const common::FileHandle file = opened(folder);
    HandedNumbers handed(count);
    if (read_numbers_in_pieces(file.get(), count, threads, kept, handed.taker(), sizes) != PieceReadStatus::done) {
        return std::nullopt;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        EXPECT_EQ(handed.handed[i], kept.run_from(i).begin == i ? 1 : 0) << "number " << i;
    }
    return handed.numbers;
}

// Text of many numbers of every form, the same every time.
std::string many_numbers(int count) {
    const char* const forms[] = {"0", "-0", "1.5", "-2.25e-3", ".5", "7.", "+3", "1e308", "-4.9e-324", "123456789012345678901234567890"};
    const char* const gaps[] = {" ", "\n", "\r\n", "\t ", "   ", "", "\f\v"};
    std::string text;
    for (int i = 0; i < count; ++i) {
        const char* const form = forms[(i * 7) % 10];
        const char* gap = gaps[(i * 3) % 7];
        // Glued only where the next number starts with a sign, as "%lf" reads.
        const char* const next = forms[((i + 1) * 7) % 10];
        if (*gap == '\0' && next[0] != '-' && next[0] != '+') gap = " ";
        text += form;
        text += gap;
    }
    return text;
}

// Reads, chunks, pieces and the margins behind pieces, in bytes.
const BlockSizes small_sizes[] = {
    {1, 1, 1, 2, 3}, {1, 2, 1, 3, 8}, {1, 3, 1}, {2, 5, 2, 7, 4}, {3, 8, 1}, {4, 16, 3, 64, 1}, {7, 64, 5, 5, 100},
    BlockSizes{},
};

TEST(BlockReading, GivesTheNumbersAndFaultsOfTheReadsOneAfterAnother) {
    const std::string long_fraction = "0." + std::string(5000, '0') + "1";
    const std::string long_integer = "9" + std::string(70000, '7') + "e-70000";
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"plain", "1 2 3 4 5 6 7 8 9"},
        {"glued numbers", "2-7+3.5.5-1e3-2E-2 0.4100-0.4500 1.2.3"},
        {"white-space runs", "  \n\t 1 \r\n\v\f  2   \n\n\n 3\t\t\t4    "},
        {"text after the numbers", "1.5 2.5abc"},
        {"a letter where a number is needed", "1 2 abc 3"},
        {"an exponent mark without digits", "1 2e 3 4e+ 5"},
        {"a lone sign and a lone point", "1 - 2 . 3"},
        {"hexadecimal", "1 0x10 2"},
        {"signed hexadecimal", "1 -0X1 2"},
        {"zeros before x", "1 00x1 2"},
        {"a zero and x apart", "0 x"},
        {"overflow", "1 1e309 2"},
        {"underflow to signed zeros", "1e-400 -1e-400 4.9e-324 2.4e-324"},
        {"Ctrl-Z between numbers", "1 2\x1a 3 4"},
        {"Ctrl-Z ends a number", "1 23\x1a" "45 6"},
        {"Ctrl-Z first", "\x1a 1 2"},
        {"a long fraction", "1 " + long_fraction + " 2 " + long_fraction + "-3"},
        {"a long integer with an exponent", long_integer + " 5 " + long_integer},
        {"a long number at the end", "1 2 " + long_fraction},
        {"many numbers", many_numbers(400)},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        folder.write("data.txt", c.text);
        const std::uint64_t available = 420;
        for (std::uint64_t count = 0; count <= available; count += count < 12 ? 1 : 37) {
            const Numbers expected = read_one_after_another(folder, count);
            // The sizes a whole call takes for a file of this size, too.
            std::vector<BlockSizes> sizes_tried(std::begin(small_sizes), std::end(small_sizes));
            sizes_tried.push_back(block_sizes_for_file(c.text.size()));
            for (const BlockSizes& sizes : sizes_tried) {
                for (const int threads : {1, 4}) {
                    EXPECT_EQ(read_in_blocks(folder, count, threads, sizes), expected)
                        << c.what << ", " << count << " numbers, reads " << sizes.first_read << " to "
                        << sizes.largest_read << ", chunks of " << sizes.smallest_chunk << ", pieces of "
                        << sizes.piece << " and " << sizes.piece_margin << ", " << threads << " threads";
                }
            }
        }
    }
}

TEST(BlockReading, PiecesReadPlainNumbersThemselves) {
    // Numbers and white space alone, every number needed lying before the
    // end of the file: read in pieces, whatever the cuts, and never left to
    // the stream. Faults, Ctrl-Z and too few numbers are left to it, and so
    // is every file where the system offers no reads at offsets (Windows).
    struct Case {
        const char* what;
        std::string text;
        std::uint64_t count;
        bool in_pieces;
    };
    const std::string plain = many_numbers(300);
    const Case cases[] = {
        {"many numbers", plain, 300, true},
        {"fewer than the file holds", plain, 150, true},
        {"glued numbers", "1-2-3-4-5 6+7+8+9 10 11-12-13 14", 14, true},
        {"a fault behind the numbers needed", "1 2 3 4 5 6 7 8 9 10 11 12 x", 12, true},
        {"a fault in the middle", "1 2 3 4 5 6 7 8 x 9 10 11 12 13", 12, false},
        {"an exponent mark without digits in the middle", "1 2 3 4 5 6e 7 8 9 10 11 12 13", 12, false},
        {"Ctrl-Z", "1 2 3 4 5 6  7 8 9 10 11 12 13", 12, false},
        {"too few numbers", "1 2 3 4 5 6 7 8 9 10 11", 12, false},
    };
    const BlockSizes sizes[] = {{1, 2, 1, 7, 64}, {2, 5, 2, 11, 32}, {1, 1, 1, 3, 40}};
    for (const Case& c : cases) {
        TempFolder folder;
        folder.write("data.txt", c.text);
        const bool reads_at_offsets = FileRanges::of(opened(folder).get()).has_value();
#ifndef _WIN32
        ASSERT_TRUE(reads_at_offsets) << "a regular file offers reads at offsets here";
#endif
        const Numbers expected = read_one_after_another(folder, c.count);
        for (const BlockSizes& size : sizes) {
            for (const int threads : {1, 4}) {
                const Numbers pieces = read_in_pieces(folder, c.count, threads, size);
                EXPECT_EQ(pieces.has_value(), c.in_pieces && reads_at_offsets) << c.what << ", pieces of " << size.piece;
                if (pieces) {
                    EXPECT_EQ(pieces, expected) << c.what << ", pieces of " << size.piece;
                }
            }
        }
    }
}

TEST(BlockReading, KeptNumbersOfAMatrixLieBelowItsDiagonalRowByRow) {
    // Order 3: the kept numbers are 3 (row 1) and 6, 7 (row 2).
    struct Case {
        std::uint64_t order;
        std::uint64_t from;
        std::uint64_t begin;
        std::uint64_t end;
    };
    const Case cases[] = {
        {3, 0, 3, 4}, {3, 3, 3, 4}, {3, 4, 6, 8}, {3, 7, 7, 8}, {3, 8, 9, 12}, {1, 0, 1, 2}, {2, 1, 2, 3},
    };
    for (const Case& c : cases) {
        const KeptNumbers::Run run = KeptNumbers{c.order}.run_from(c.from);
        EXPECT_EQ(run.begin, c.begin) << "order " << c.order << " from " << c.from;
        EXPECT_EQ(run.end, c.end) << "order " << c.order << " from " << c.from;
    }
    EXPECT_EQ(KeptNumbers{}.run_from(5).begin, 5u);
}

// The numbers below the diagonal of a square matrix of `order`, as read
// one after another, the others 0; or nothing on a fault.
Numbers kept_of(const Numbers& all, std::uint64_t order) {
    if (!all) return std::nullopt;
    std::vector<std::uint64_t> kept(all->size(), 0);
    for (std::uint64_t i = 0; i < all->size(); ++i) {
        if (i % order < i / order) kept[i] = (*all)[i];
    }
    return kept;
}

TEST(BlockReading, NumbersNotKeptAreCheckedButNotHanded) {
    // A matrix of order 12 in text long enough for many pieces: only the
    // numbers below the diagonal are handed, yet every number of the text
    // must be one, and fits a double, wherever it lies.
    constexpr std::uint64_t order = 12;
    const std::string plain = many_numbers(static_cast<int>(order * order));
    const auto with_token = [&](std::uint64_t number, const std::string& token) {
        // `token` put in place of the given number of `plain`.
        std::string text;
        std::uint64_t i = 0;
        for (std::size_t p = 0; p < plain.size();) {
            const std::size_t length = common::real_in_text(std::string_view(plain).substr(p)).length;
            if (length == 0) {
                text += plain[p++];
                continue;
            }
            text += i++ == number ? token : plain.substr(p, length);
            p += length;
        }
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        bool fault;
        std::uint64_t count = order * order;  // the numbers needed
    };
    const Case cases[] = {
        {"plain", plain, false},
        // Row 11 holds the kept numbers 132 to 142.
        {"the numbers needed end inside a row, a letter behind them", with_token(140, "abc"), false, 137},
        {"a letter above the diagonal, early", with_token(5, "abc"), true},
        {"a letter on the diagonal, in a late piece", with_token(130, "x"), true},
        {"too large for a double above the diagonal", with_token(100, "1e999"), true},
        {"too small for a double above the diagonal", with_token(100, "1e-999"), false},
        {"a letter below the diagonal, late", with_token(140, "abc"), true},
        {"hexadecimal above the diagonal, late", with_token(131, "0x1"), true},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        folder.write("data.txt", c.text);
        const Numbers expected = kept_of(read_one_after_another(folder, c.count), order);
        EXPECT_EQ(expected.has_value(), !c.fault) << c.what;
        for (const BlockSizes& sizes : small_sizes) {
            for (const int threads : {1, 4}) {
                EXPECT_EQ(kept_of(read_in_blocks(folder, c.count, threads, sizes, KeptNumbers{order}), order),
                          expected)
                    << c.what << ", pieces of " << sizes.piece << ", " << threads << " threads";
                const Numbers pieces = read_in_pieces(folder, c.count, threads, sizes, KeptNumbers{order});
                if (pieces) {
                    EXPECT_EQ(kept_of(pieces, order), expected) << c.what << ", pieces of " << sizes.piece;
                }
            }
        }
    }
}

// Windows reads every file through the stream, never in pieces at offsets.
#ifndef _WIN32
TEST(BlockReading, PiecesAfterOneHeldBackAreHandedMeanwhile) {
    // The thread that hands the first number is held until every other
    // number has been handed: the pieces after it are read, placed and
    // handed by the other threads meanwhile, into the same places.
    TempFolder folder;
    const std::string text = many_numbers(300);
    folder.write("data.txt", text);
    const std::uint64_t count = 300;
    const Numbers expected = read_one_after_another(folder, count);
    const BlockSizes sizes{1, 2, 1, 11, 32};
    HandedNumbers handed(count);
    std::mutex mutex;
    std::condition_variable all_others;
    std::uint64_t others_handed = 0;
    bool others_done = false;
    const auto take = [&](std::uint64_t first, const double* values, std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        handed.taker()(first, values, n);
        if (first == 0) {
            // Bounded, so that a system that starts no second thread fails
            // here instead of hanging.
            others_done = all_others.wait_for(lock, std::chrono::seconds(60),
                                              [&] { return others_handed + n == count; });
            return;
        }
        others_handed += n;
        all_others.notify_all();
    };
    const common::FileHandle file = opened(folder);
    ASSERT_EQ(read_numbers_in_pieces(file.get(), count, 4, KeptNumbers{}, take, sizes), PieceReadStatus::done);
    EXPECT_TRUE(others_done);
    EXPECT_EQ(Numbers(handed.numbers), expected);
    EXPECT_EQ(std::count(handed.handed.begin(), handed.handed.end(), 1), static_cast<std::ptrdiff_t>(count));
}
#endif

// The order of a matrix whose text spans many blocks of the default sizes.
constexpr std::int32_t order = 500;

std::string matrix_text(bool similarities) {
    std::string text;
    for (std::int32_t row = 0; row < order; ++row) {
        for (std::int32_t column = 0; column < order; ++column) {
            // Distinct values with long shortest forms, zeros above the diagonal.
            const double value = column < row ? (similarities ? 1.0 : 100.0) / (3 + row * 7919 % 1009 + column * 31)
                                              : 0.0;
            char number[32];
            std::snprintf(number, sizeof number, "%.17g", value);
            text += number;
            text += column + 1 < order ? ' ' : '\n';
        }
    }
    return text;
}

std::vector<std::string> results_of_call(const std::string& data, std::int32_t input_kind, int threads,
                                         std::int32_t objects = order, std::uint64_t memory_bytes = 0) {
    TempFolder folder;
    InFolder here(folder.path());
    std::string meta = "data.txt\nmemb.txt\nsched.txt\ndend.txt\ntop.txt\n";
    for (const std::int32_t value : {input_kind, objects, objects, 0, 3, 7, 9}) meta += std::to_string(value) + "\n";
    folder.write("job.meta", meta);
    folder.write("data.txt", data);
    CallOptions options{SearchMode::fast, threads};
    options.memory_bytes = memory_bytes;
    const int returned = run_call("job.meta", options);
    std::vector<std::string> results{std::to_string(returned)};
    for (const char* name : {"sched.txt", "memb.txt", "top.txt", "dend.txt"}) results.push_back(folder.read_text(name));
    return results;
}

TEST(BlockReading, WholeCallsOnAMatrixWriteTheSameFilesOnAnyNumberOfThreads) {
    for (const std::int32_t input_kind : {1, 2}) {
        const std::string text = matrix_text(input_kind == 1);
        ASSERT_GT(text.size(), BlockSizes{}.largest_read);
        const std::vector<std::string> alone = results_of_call(text, input_kind, 1);
        EXPECT_EQ(alone[0], "0");
        EXPECT_EQ(alone[1].size() > 0, true);
        for (const int threads : {2, 5}) EXPECT_EQ(results_of_call(text, input_kind, threads), alone) << threads;
        // Every number of a row glued to the one before it by its sign, so
        // that only the line ends are white space: the same numbers, so the
        // same files.
        std::string glued = text;
        std::replace(glued.begin(), glued.end(), ' ', '+');
        EXPECT_EQ(results_of_call(glued, input_kind, 5), alone);
        // One number fewer than the matrix needs fails on every number of threads.
        const std::string short_text = text.substr(0, text.rfind(' '));
        for (const int threads : {1, 5}) EXPECT_EQ(results_of_call(short_text, input_kind, threads)[0], "-1");
    }
}

// The memory a matrix job is planned for follows its file: a job of a few
// kilobytes is not refused for the buffers of a large file's reading.
TEST(BlockReading, ASmallMatrixIsPlannedForTheReadingItsFileTakes) {
    for (const std::uint64_t file_bytes : {0, 1, 4095, 4096, 70000, 1500000, 5000000}) {
        const BlockSizes sizes = block_sizes_for_file(file_bytes);
        EXPECT_GT(sizes.largest_read, std::min<std::uint64_t>(file_bytes, BlockSizes{}.largest_read - 1)) << file_bytes;
        EXPECT_LE(sizes.first_read, sizes.largest_read) << file_bytes;
        EXPECT_LE(block_reading_bytes(8, sizes), block_reading_bytes(8)) << file_bytes;
        EXPECT_EQ(sizes.piece == 0, file_bytes <= BlockSizes{}.piece) << file_bytes;
    }
    EXPECT_LT(block_reading_bytes(8, block_sizes_for_file(7000)), std::uint64_t{64} << 10);

    std::string text;
    for (std::int32_t row = 0; row < 27; ++row) {
        for (std::int32_t column = 0; column < 27; ++column) {
            text += std::to_string(column < row ? (row * 31 + column * 17) % 97 : 0) + (column < 26 ? " " : "\n");
        }
    }
    // 27 objects' triangle, tables and search take a few kilobytes; a
    // megabyte is plenty, where the reading of a large file would take more.
    ASSERT_GT(block_reading_bytes(1), std::uint64_t{1} << 20);
    for (const std::int32_t input_kind : {1, 2}) {
        const std::vector<std::string> unbounded = results_of_call(text, input_kind, 1, 27);
        EXPECT_EQ(unbounded[0], "0");
        EXPECT_EQ(results_of_call(text, input_kind, 1, 27, std::uint64_t{1} << 20), unbounded);
    }
}

}  // namespace
}  // namespace grovelink

/*
 * Checks the text form of data files: append_data_lines renders a range of rows in a given layout,
 * and write_data_file writes a whole shape using worker threads. The tests fix the exact text of
 * each layout, confirm that every finite double is written so the shared number parser reads back
 * its exact bits, and check that the file's bytes do not depend on the thread count.
 */
#include "data_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "number_text.h"
#include "temp_folder.h"

namespace companion {
namespace {

std::string lines_of(const std::vector<double>& values, DataLayout layout, std::int64_t rows, std::int64_t columns) {
    std::string text;
    const DataShape shape{layout, rows, columns};
    append_data_lines(text, values.data(), shape, 0, rows);
    return text;
}

TEST(DataText, WritesEachLayoutAsGrovelinkReadsIt) {
    // Rows as they stand; a matrix and condensed distances as the part
    // below the diagonal, 0 on and above it.
    EXPECT_EQ(lines_of({0.1, -0.0, 5e-324, 12.0, -2.5e-7, 1e16}, DataLayout::rows, 2, 3),
              "0.1 -0 5e-324\n12 -2.5e-07 1e+16\n");
    // The matrix is read from its lower part in row order: row 1 keeps 5, row 2 keeps 9 and 4, and
    // the 7s on the diagonal and the 1s above it come out as 0.
    EXPECT_EQ(lines_of({7, 1, 1, 5, 7, 1, 9, 4, 7}, DataLayout::square_lower, 3, 3), "0 0 0\n5 0 0\n9 4 0\n");
    // Condensed values fill the lower part pair by pair: 5 for objects 0 and 1, 9 for 0 and 2, 4
    // for 1 and 2, giving the same text as the matrix above.
    EXPECT_EQ(lines_of({5, 9, 4}, DataLayout::condensed_lower, 3, 3), "0 0 0\n5 0 0\n9 4 0\n");
    EXPECT_EQ(lines_of({0.5}, DataLayout::condensed_lower, 2, 2), "0 0\n0.5 0\n");
}

TEST(DataText, EveryDoubleReadsBackAsItself) {
    // Bit patterns across every exponent, subnormals and both signs.
    std::mt19937_64 bits(20);
    std::vector<double> values;
    while (values.size() < 200000) {
        const double value = std::bit_cast<double>(bits());
        // Infinity minus itself and NaN minus itself both give NaN, so only finite values pass.
        if (value - value == 0.0) values.push_back(value);  // finite
    }
    const std::string text = lines_of(values, DataLayout::rows, 2000, 100);
    std::size_t at = 0;
    for (const double value : values) {
        at += common::white_space_length(std::string_view(text).substr(at));
        const std::size_t length = common::token_length(std::string_view(text).substr(at));
        const auto read = common::parse_decimal(std::string_view(text).substr(at, length));
        ASSERT_TRUE(read.has_value()) << text.substr(at, length);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(value)) << text.substr(at, length);
        at += length;
    }
}

TEST(DataText, TheFileIsTheSameOnAnyNumberOfThreads) {
    // 700 objects: the condensed text runs to several batches.
    const std::int64_t n = 700;
    // 700 objects give 700 * 699 / 2 = 244650 distances.
    std::vector<double> condensed(static_cast<std::size_t>(n * (n - 1) / 2));
    // The values 1/3, 1/4 and onward all differ and need long digit strings, so a batch written
    // out of order or twice would show.
    for (std::size_t i = 0; i < condensed.size(); ++i) condensed[i] = 1.0 / static_cast<double>(i + 3);
    const testsupport::TempFolder folder;
    const DataShape shape{DataLayout::condensed_lower, n, n};
    std::string expected;
    append_data_lines(expected, condensed.data(), shape, 0, n);
    for (const int threads : {1, 2, 8}) {
        const std::string name = "data" + std::to_string(threads) + ".txt";
        ASSERT_EQ(write_data_file((folder / name).string().c_str(), condensed.data(), shape, threads), WriteStatus::ok);
        EXPECT_EQ(folder.read(name), expected) << threads << " threads";
    }
    EXPECT_EQ(write_data_file((folder / "no-such-folder" / "data.txt").string().c_str(), condensed.data(), shape, 2),
              WriteStatus::cannot_open);
}

}  // namespace
}  // namespace companion

/*
 * Checks harvest_network_file, which walks a network description and writes lines: first the
 * values of the third vector block, then values from pairs of matrix blocks. The helpers build
 * that text: leading_vectors gives the two blocks before the expanded vector, with the first
 * block's size field N; network adds the expanded vector and any matrix text; matrix writes one
 * block. The cases expect one value line per expanded index, with "..." filling gaps. They also
 * expect N − 1 matrix pairs, each pair's first block writing (R − 1) × C of its values. A fault
 * keeps the lines written before it.
 */
#include <gtest/gtest.h>

#include <string>

#include "harvest_on_text.h"
#include "network_file.h"

namespace netharvest {
namespace {

using netharvest_test::Harvested;

// The shared helper runs the callback on the content, and its result carries both the status and
// the written lines.
Harvested harvest_network(const std::string& content) {
    return netharvest_test::harvest_on_text(
        content, [](TokenFile& file, ResultColumn& result) { return harvest_network_file(file, result); });
}

// The two vector blocks before the expanded vector, the first of size `size`.
std::string leading_vectors(int size) {
    // Only the first block's size field matters to these tests, since it sets how many matrix
    // pairs are read.
    return "{BEGIN_VECTOR sizes " + std::to_string(size) + "\n1 2\n2 3\nEND_VECTOR}\n" +
           "{BEGIN_VECTOR kinds 2\n1 0\n2 1\nEND_VECTOR}\n";
}

// A network description file whose first vector block has size `size`, whose
// expanded vector holds `body` after its size field, and whose matrix blocks
// follow as `matrices`.
std::string network(int size, const std::string& body, const std::string& matrices = "") {
    // The expanded vector's own size field, 99, does not limit its entries; the END_VECTOR} in the
    // body ends them.
    return leading_vectors(size) + "{BEGIN_VECTOR expanded 99\n" + body + "\n" + matrices;
}

// Entries are given as row, column, value triples after the two sizes.
std::string matrix(const std::string& name, int rows, int columns, const std::string& entries) {
    return "{BEGIN_MATRIX " + name + " " + std::to_string(rows) + " " + std::to_string(columns) + "\n" + entries +
           "\nEND_MATRIX}\n";
}

TEST(ExpandedVector, RunMarkersFillTheirGaps) {
    struct Case {
        const char* body;
        const char* lines;
    };
    // Each entry is an index followed by a value. A "..." marker fills the indices between the
    // last index and the next one with the last value. In the first case 1→4 and 2→4, then "... 6
    // 9" fills 3, 4 and 5 with 4, giving five 4s before 9 and 3. A jump without the marker, or a
    // run going backward such as 3 ... 2, fills nothing.
    const Case cases[] = {
        {"1 4 2 4 ... 6 9 7 3 END_VECTOR}", "4\n4\n4\n4\n4\n9\n3\n"},
        {"1 5 4 2 END_VECTOR}", "5\n2\n"},
        {"3 1 ... 2 8 END_VECTOR}", "1\n8\n"},
        {"1 0 ... 4 1 ... 6 0 END_VECTOR}", "0\n0\n0\n1\n1\n0\n"},
        // A run marker right after the first entry.
        {"1 4 ... 3 9 END_VECTOR}", "4\n4\n9\n"},
        // Two dots and four dots are indices of integer 0, not run markers:
        // the run after "...." starts from index 0.
        {"1 5 .. 7 3 8 END_VECTOR}", "5\n7\n8\n"},
        {"1 5 .... 7 ... 3 8 END_VECTOR}", "5\n7\n7\n7\n8\n"},
        // An index token is read for its leading digits only.
        {"1 5 4x 6 ... 6 2 END_VECTOR}", "5\n6\n6\n2\n"},
        // Runs and indices at the ends of the 32-bit range.
        {"-2147483648 1 ... -2147483645 2 2147483646 3 ... 2147483647 4 ... -5 6 END_VECTOR}", "1\n1\n1\n2\n3\n4\n6\n"},
        // Line breaks mean nothing.
        {"1\n4\n...\n3\n9\nEND_VECTOR}", "4\n4\n9\n"},
    };
    // N is 1 here, so no matrix block is read after the vector.
    for (const Case& c : cases) {
        const Harvested harvested = harvest_network(network(1, c.body));
        EXPECT_EQ(harvested.status, Status::ok) << c.body;
        EXPECT_EQ(harvested.lines, c.lines) << c.body;
    }
}

TEST(ExpandedVector, IsTheThirdVectorBlockWhateverComesBetween) {
    // Text and matrix blocks around the vector blocks are skipped, and only the third BEGIN_VECTOR
    // is taken as the expanded vector.
    const std::string content =
        "training program 1.0 {BEGIN_MATRIX early 3 1 1 1 9.5 2 1 9.5 3 1 9.5 END_MATRIX}\n"
        "{BEGIN_VECTOR sizes 1 1 7 END_VECTOR} notes {BEGIN_MATRIX between 2 1 1 1 8.5 END_MATRIX}\n"
        "{BEGIN_VECTOR second 1 1 99 END_VECTOR}\n"
        "{BEGIN_VECTOR expanded 2 1 4 2 5 END_VECTOR}\n";
    const Harvested harvested = harvest_network(content);
    EXPECT_EQ(harvested.status, Status::ok);
    EXPECT_EQ(harvested.lines, "4\n5\n");
}

TEST(MatrixPairs, WriteTheLeadingRowsOfEachFirstBlock) {
    // With R = 2 and C = 2, (R − 1) × C = 2 values are written from this block: 0.5 and −0.25.
    const std::string two_by_two = "1 1 0.5 1 2 -0.25 2 1 1.5 2 2 2.5";
    const std::string three_by_two = "1 1 0.1 1 2 0.2 2 1 0.3 2 2 0.4 3 1 0.5 3 2 0.6";
    // A second block that would show in the lines if it were taken for a first.
    const std::string decoy = matrix("d", 2, 2, "1 1 9.0 1 2 9.0 2 1 9.0 2 2 9.0");
    struct Case {
        const char* what;
        int size;
        std::string matrices;
        const char* section_two;
    };
    // With N = 3 there are two pairs, so w1 and w2 are first blocks while the decoy and d2 are
    // their seconds. Values print with six decimals, so −1e-7 shows as −0.000000.
    const Case cases[] = {
        {"N = 1 reads no matrix", 1, matrix("w", 2, 2, two_by_two), ""},
        {"N = 0 reads no matrix", 0, matrix("w", 2, 2, two_by_two), ""},
        {"N < 0 reads no matrix", -4, matrix("w", 2, 2, two_by_two), ""},
        {"R = 3, C = 2 with six entries writes four", 2,
         matrix("w", 3, 2, three_by_two) + matrix("d", 3, 2, three_by_two), "0.100000\n0.200000\n0.300000\n0.400000\n"},
        {"N = 3 writes the first and third block", 3,
         matrix("w1", 2, 2, two_by_two) + decoy + matrix("w2", 2, 1, "1 1 -1e-7 2 1 3") +
             matrix("d2", 1, 1, "1 1 8.0"),
         "0.500000\n-0.250000\n-0.000000\n"},
        {"R = 1 writes nothing and the pair's second block is still sought", 3,
         matrix("w1", 1, 2, "1 1 9.0 1 2 9.0") + decoy + matrix("w2", 2, 2, two_by_two) +
             matrix("d2", 1, 1, ""),
         "0.500000\n-0.250000\n"},
        {"C = 0 writes nothing and the pair's second block is still sought", 3,
         matrix("w1", 5, 0, "") + decoy + matrix("w2", 2, 2, two_by_two) +
             matrix("d2", 1, 1, ""),
         "0.500000\n-0.250000\n"},
        {"R <= 0 and C < 0 write nothing", 3,
         matrix("w1", -2, 3, "") + decoy + matrix("w2", 4, -1, "") + matrix("d2", 1, 1, ""),
         ""},
        {"nothing after the last pair's second marker is read", 2,
         matrix("w", 2, 1, "1 1 0.75") + "{BEGIN_MATRIX then neither sizes nor entries", "0.750000\n"},
    };
    for (const Case& c : cases) {
        // The vector body always yields 4 and 5 before any matrix value.
        const Harvested harvested = harvest_network(network(c.size, "1 4 2 5 END_VECTOR}", c.matrices));
        EXPECT_EQ(harvested.status, Status::ok) << c.what;
        EXPECT_EQ(harvested.lines, std::string("4\n5\n") + c.section_two) << c.what;
    }
}

TEST(NetworkFile, IsNotReadPastTheExpandedVectorWithoutPairs) {
    // With N = 1 no pair is sought, so the broken matrix text after the vector is never parsed.
    const Harvested harvested = harvest_network(network(1, "1 4 2 5 END_VECTOR}", "{BEGIN_MATRIX 1 garbage"));
    EXPECT_EQ(harvested.status, Status::ok);
    EXPECT_EQ(harvested.lines, "4\n5\n");
}

TEST(NetworkFile, GluedNumbersAreReadFromTheStream) {
    const std::string pair_decoy = matrix("d", 2, 1, "1 1 9.0");
    struct Case {
        const char* what;
        std::string content;
        const char* lines;
    };
    // Numbers are read as a stream would read them: a number stops at the first character that
    // cannot continue it, and the rest starts the next token. In "2-2-1E-1" that gives row 2,
    // column −2 and value −0.1. In "w 2-1" the sizes are 2 and −1, so nothing is written.
    const Case cases[] = {
        {"a first entry glued, a value glued to the terminator", network(1, "1-4 2 5END_VECTOR}"), "-4\n5\n"},
        {"an entry after a run marker glued", network(1, "1 4 ... 3-9END_VECTOR}"), "4\n4\n-9\n"},
        {"a value glued to text that is the next index", network(1, "1 4 2 5x 7 END_VECTOR}"), "4\n5\n7\n"},
        {"a value glued to the next index token", network(1, "1 4 2 5-3 6 END_VECTOR}"), "4\n5\n6\n"},
        // The token after 4 is "...3", no run marker: an index of integer 0.
        {"a value glued to three dots and a digit", network(1, "1 4...3 9 END_VECTOR}"), "4\n9\n"},
        {"matrix entries glued together and to the next marker",
         network(2, "1 4 2 5 END_VECTOR}",
                 "{BEGIN_MATRIX w 3 2\n1 1 0.4100 1 2-0.4500 2 1 1e5 2-2-1E-1{BEGIN_MATRIX d 1 1 END_MATRIX}"),
         "4\n5\n0.410000\n-0.450000\n100000.000000\n-0.100000\n"},
        {"matrix sizes glued", network(2, "1 4 2 5 END_VECTOR}", "{BEGIN_MATRIX w 2-1 1 1 9.0 " + pair_decoy),
         "4\n5\n"},
        {"a matrix real glued to the second block's marker",
         network(2, "1 4 2 5 END_VECTOR}", "{BEGIN_MATRIX w 2 1 1 1 0.35{BEGIN_MATRIX"), "4\n5\n0.350000\n"},
        // The size field ends at the marker glued to it, which is then the
        // second vector block.
        {"the size field glued to the next marker",
         "{BEGIN_VECTOR sizes 2{BEGIN_VECTOR kinds 1 END_VECTOR}\n{BEGIN_VECTOR e 2 1 4 2 5 END_VECTOR}\n" +
             matrix("w", 2, 1, "1 1 0.25") + pair_decoy,
         "4\n5\n0.250000\n"},
        {"nothing after a Ctrl-Z is read", network(1, "1 4 2 5 END_VECTOR}\x1a{BEGIN_MATRIX"), "4\n5\n"},
    };
    for (const Case& c : cases) {
        const Harvested harvested = harvest_network(c.content);
        EXPECT_EQ(harvested.status, Status::ok) << c.what;
        EXPECT_EQ(harvested.lines, c.lines) << c.what;
    }
}

TEST(NetworkFile, FaultsEndTheWalkAfterTheLinesAlreadyRead) {
    // This pair writes one row of two values, 0.5 and 1.5, and its second block d closes it.
    const std::string pair = matrix("w", 2, 2, "1 1 0.5 1 2 1.5") + matrix("d", 1, 1, "");
    struct Case {
        const char* what;
        std::string content;
        const char* lines;
    };
    // Each case must fault even where earlier lines were already written. A hexadecimal real such
    // as 0x1p3 is refused, as is 1e999, which overflows a double. In the last case N = 2000000000
    // asks for more pairs than the two present, so the walk faults after writing both.
    const Case cases[] = {
        {"no vector block", "nothing here at all", ""},
        {"only two vector blocks", "{BEGIN_VECTOR a 1 END_VECTOR} {BEGIN_VECTOR b 1 1 1 END_VECTOR}", ""},
        {"size field is text", "{BEGIN_VECTOR sizes three 1 2 END_VECTOR}" + network(1, "1 4 2 5 END_VECTOR}"), ""},
        {"size field beyond 32 bits", "{BEGIN_VECTOR s 2147483648 END_VECTOR} " + network(1, "1 4 2 5 END_VECTOR}"),
         ""},
        {"expanded vector without size field", leading_vectors(1) + "{BEGIN_VECTOR expanded", ""},
        {"first entry without its value", network(1, "1"), ""},
        // Read on, the terminator would start an entry of index 0 and value 7.
        {"a body of a single entry", network(1, "1 4 END_VECTOR} 7 END_VECTOR}"), "4\n"},
        {"no END_VECTOR}", network(1, "1 4 2 5 3 6"), "4\n5\n6\n"},
        {"a value that is text", network(1, "1 4 2 five END_VECTOR}"), "4\n"},
        // 5 is read as the value and ".0" opens an entry whose value would
        // be the terminator.
        {"a value that is a real", network(1, "1 4 2 5.0 END_VECTOR}"), "4\n5\n"},
        // "x" is an index of integer 0 whose value is 2; then 5 is an index
        // whose value would be the terminator.
        {"a first value glued to text", network(1, "1 4x 2 5 END_VECTOR}"), "4\n2\n"},
        {"a first index that is a real", network(1, "1.5 4 2 5 END_VECTOR}"), ""},
        {"an index after a run marker beyond 32 bits", network(1, "1 4 ... 2147483648 9 END_VECTOR}"), "4\n"},
        {"a matrix real with an exponent mark and no digits",
         network(2, "1 4 2 5 END_VECTOR}", matrix("w", 3, 1, "1 1 0.5 2 1 2.5e")), "4\n5\n0.500000\n"},
        {"a matrix real glued to text", network(2, "1 4 2 5 END_VECTOR}", matrix("w", 3, 1, "1 1 0.5x 2 1 1")),
         "4\n5\n0.500000\n"},
        {"a hexadecimal matrix real", network(2, "1 4 2 5 END_VECTOR}", matrix("w", 3, 1, "1 1 0x1p3 2 1 1")),
         "4\n5\n"},
        {"the text ends at a Ctrl-Z before END_VECTOR}", network(1, "1 4 2 5\x1a END_VECTOR}"), "4\n5\n"},
        {"a run marker without its value", network(1, "1 4 ... 6 END_VECTOR}"), "4\n"},
        {"a run marker at the end of the file", network(1, "1 4 ..."), "4\n"},
        {"no first matrix block", network(2, "1 4 2 5 END_VECTOR}"), "4\n5\n"},
        {"matrix sizes missing", network(2, "1 4 2 5 END_VECTOR}", "{BEGIN_MATRIX w 2"), "4\n5\n"},
        {"matrix entries run out", network(2, "1 4 2 5 END_VECTOR}", "{BEGIN_MATRIX w 3 1 1 1 0.5"),
         "4\n5\n0.500000\n"},
        {"a matrix real that is text", network(2, "1 4 2 5 END_VECTOR}", matrix("w", 3, 1, "1 1 0.5 2 1 x")),
         "4\n5\n0.500000\n"},
        {"a matrix real beyond a double", network(2, "1 4 2 5 END_VECTOR}", matrix("w", 3, 1, "1 1 0.5 2 1 1e999")),
         "4\n5\n0.500000\n"},
        {"no second block of the pair", network(2, "1 4 2 5 END_VECTOR}", matrix("w", 2, 1, "1 1 0.5")),
         "4\n5\n0.500000\n"},
        {"more pairs than blocks", network(2000000000, "1 4 2 5 END_VECTOR}", pair + pair), "4\n5\n0.500000\n1.500000\n0.500000\n1.500000\n"},
    };
    // The lines written before the fault must still come back in order.
    for (const Case& c : cases) {
        const Harvested harvested = harvest_network(c.content);
        EXPECT_EQ(harvested.status, Status::fault) << c.what;
        EXPECT_EQ(harvested.lines, c.lines) << c.what;
    }
}

}  // namespace
}  // namespace netharvest

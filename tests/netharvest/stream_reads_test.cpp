// The number reads of the training program's files, read from the stream
// as the scan formats read them: each number ends at the first character
// that cannot continue it, and the next read starts there.
#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

#include "reading.h"
#include "temp_folder.h"

namespace netharvest {
namespace {

using testsupport::TempFolder;
using Outcomes = std::vector<std::string>;

// How a read came out, as text: an integer in decimal, a real in its
// shortest round-trip form ("-0" for a negative zero), a token as it
// stands, "fault" for a read that failed, "ok" for a real passed over.
std::string shortest(double value) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Reads are 'i' ("%ld"), 'r' ("%lf"), 'p' (a real passed over) and 't' (a
// token); the reads stop at the first fault, after which a run reads
// nothing more.
Outcomes read_all(TokenFile& file, const std::string& reads) {
    Outcomes outcomes;
    for (const char read : reads) {
        std::string outcome = "fault";
        if (read == 'i') {
            std::int32_t value = 0;
            if (read_integer(file, value) == Status::ok) outcome = std::to_string(value);
        } else if (read == 'r') {
            double value = 0.0;
            if (read_real(file, value) == Status::ok) outcome = shortest(value);
        } else if (read == 'p') {
            if (pass_over_real(file) == Status::ok) outcome = "ok";
        } else if (const auto token = next_token(file)) {
            outcome = std::string(token->text);
        }
        outcomes.push_back(outcome);
        if (outcome == "fault") break;
    }
    return outcomes;
}

struct Case {
    std::string text;
    std::string reads;
    Outcomes outcomes;
};

const std::string zeros_5000(5000, '0');

const Case cases[] = {
    // Numbers glued to the next number or token.
    {"2-7", "ii", {"2", "-7"}},
    {"0.4100-0.4500", "rr", {"0.41", "-0.45"}},
    {"6END_VECTOR}", "it", {"6", "END_VECTOR}"}},
    {"0.35{BEGIN_MATRIX", "rt", {"0.35", "{BEGIN_MATRIX"}},
    {"1e5x", "rt", {"1e+05", "x"}},
    {"7.5", "ii", {"7", "fault"}},
    {"1.5abc", "it", {"1", ".5abc"}},
    {"12abc 3", "iti", {"12", "abc", "3"}},
    {"5,5", "rt", {"5", ",5"}},
    {"1-1-7 0.5-0.5", "iiirr", {"1", "-1", "-7", "0.5", "-0.5"}},
    {"3+4", "ii", {"3", "4"}},
    {"1e+5-2e-1.5", "rrr", {"1e+05", "-0.2", "0.5"}},
    {"0x10", "it", {"0", "x10"}},
    {"  \r\n\t\v\f-12\n", "it", {"-12", "fault"}},
    // The forms of a real.
    {".5 5. -.5e1 +2E2 1e-400 -1e-400", "rrrrrr", {"0.5", "5", "-5", "200", "0", "-0"}},
    {"1.7976931348623157e308", "r", {"1.7976931348623157e+308"}},
    // The range of an integer, leading zeros and all.
    {"2147483647 -2147483648", "ii", {"2147483647", "-2147483648"}},
    {"2147483648", "i", {"fault"}},
    {"-2147483649", "i", {"fault"}},
    {"99999999999999999999999", "i", {"fault"}},
    {"000000000000000000000000000012 -0000000000000000000000000000", "ii", {"12", "0"}},
    {zeros_5000 + "7x", "it", {"7", "x"}},
    // Numbers of any length are read, correctly rounded.
    {zeros_5000 + "1.5 ", "r", {"1.5"}},
    {"0." + zeros_5000 + "1e5001", "r", {"1"}},
    {"1" + zeros_5000 + "e-5000", "r", {"1"}},
    // Faults.
    {"", "i", {"fault"}},
    {"  \n", "r", {"fault"}},
    {"x", "i", {"fault"}},
    {"+-5", "i", {"fault"}},
    {"- 5", "i", {"fault"}},
    {"+", "i", {"fault"}},
    {". 5", "r", {"fault"}},
    {"-.e5", "r", {"fault"}},
    {"1e", "r", {"fault"}},
    {"1e+", "r", {"fault"}},
    {"1e+ 5", "r", {"fault"}},
    {"1ex", "r", {"fault"}},
    {"1e400", "r", {"fault"}},
    {"-1e400", "r", {"fault"}},
    {"1" + zeros_5000 + " ", "r", {"fault"}},
    {"inf", "r", {"fault"}},
    {"-infinity", "r", {"fault"}},
    {"nan", "r", {"fault"}},
    {"0x1p3", "r", {"fault"}},
    {"-0X10", "r", {"fault"}},
    {"+0x", "r", {"fault"}},
    // Not hexadecimal: the number ends before the x.
    {"00x1 0.x", "rtrt", {"0", "x1", "0", "x"}},
    // A Ctrl-Z ends the file.
    {"16\x1a 17", "ii", {"16", "fault"}},
    {"0.25\x1a", "rt", {"0.25", "fault"}},
    {"\x1a 5", "i", {"fault"}},
};

// Every case is read with its text placed at several distances from the
// end of the first read buffer, so that each number is read whole from the
// buffer as well as across its end.
class StreamReads : public ::testing::Test {
protected:
    Outcomes read_at(const std::string& text, const std::string& reads, std::size_t before_buffer_end) {
        const std::size_t padding = common::InputFile::buffer_size - std::min(before_buffer_end, text.size());
        folder_.write("input.txt", std::string(padding, ' ') + text);
        TokenFile file;
        if (!file.open(folder_.text("input.txt"))) throw std::runtime_error("cannot open the input");
        return read_all(file, reads);
    }

    static std::vector<std::size_t> distances(const std::string& text) {
        std::vector<std::size_t> result;
        for (std::size_t d = 0; d <= std::min<std::size_t>(text.size(), 24); ++d) result.push_back(d);
        if (text.size() > 24) result.push_back(text.size() / 2);
        return result;
    }

    TempFolder folder_;
};

TEST_F(StreamReads, NumbersEndWhereTheyCannotGoOn) {
    for (const Case& c : cases) {
        for (const std::size_t distance : distances(c.text)) {
            EXPECT_EQ(read_at(c.text, c.reads, distance), c.outcomes)
                << '"' << c.text.substr(0, 40) << "\" ending " << distance << " before the buffer's end";
        }
    }
}

TEST_F(StreamReads, APassedOverRealReadsAsARealDoes) {
    for (const Case& c : cases) {
        std::string passes = c.reads;
        Outcomes expected = c.outcomes;
        for (std::size_t i = 0; i < passes.size(); ++i) {
            if (passes[i] != 'r') continue;
            passes[i] = 'p';
            if (i < expected.size() && expected[i] != "fault") expected[i] = "ok";
        }
        if (passes == c.reads) continue;
        for (const std::size_t distance : distances(c.text)) {
            EXPECT_EQ(read_at(c.text, passes, distance), expected)
                << '"' << c.text.substr(0, 40) << "\" ending " << distance << " before the buffer's end";
        }
    }
}

TEST_F(StreamReads, ANumberLongerThanTheBufferIsReadWhole) {
    const std::string long_one = std::string(3 * common::InputFile::buffer_size, '0') + "42";
    EXPECT_EQ(read_at(long_one + " " + long_one + ".5e1x", "irt", 0), (Outcomes{"42", "425", "x"}));
    EXPECT_EQ(read_at(long_one + " " + long_one + ".5e1x", "ipt", 0), (Outcomes{"42", "ok", "x"}));
}

}  // namespace
}  // namespace netharvest

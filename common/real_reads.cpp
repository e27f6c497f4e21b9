#include "real_reads.h"

#include <algorithm>
#include <string_view>

#include "number_scanner.h"
#include "number_text.h"
#include "real_extent.h"

namespace common {
namespace {

// A real that runs on to the end of the read buffer, read piece by piece in
// bounded memory. Its first characters are kept to tell a hexadecimal
// number: a lone zero, signed or not, followed by 'x' or 'X'.
std::optional<double> read_real_across_buffers(InputFile& input) {
    DecimalScanner scanner;
    char head[3] = {};
    std::size_t length = 0;
    for (std::string_view ahead = input.ahead(); !ahead.empty(); ahead = input.ahead()) {
        const std::size_t taken = scanner.take(ahead);
        for (std::size_t i = 0; i < taken && length + i < sizeof head; ++i) head[length + i] = ahead[i];
        length += taken;
        input.advance(taken);
        if (taken < ahead.size()) break;
    }
    const std::string_view number(head, std::min(length, sizeof head));
    const std::string_view digits = number.substr(number.size() > 0 && (head[0] == '+' || head[0] == '-') ? 1 : 0);
    const int next = input.peek();
    if (length <= 2 && digits == "0" && (next == 'x' || next == 'X')) return std::nullopt;
    return scanner.value();
}

// "%lf" on the text as the stream has given it so far.
std::optional<double> read_real_from_stream(InputFile& input) {
    if (!input.skip_white_space()) return std::nullopt;
    const std::string_view ahead = input.ahead();
    const RealExtent extent = real_extent(ahead);
    if (extent.length == ahead.size()) return read_real_across_buffers(input);
    input.advance(extent.length);
    if (!extent.complete || extent.hexadecimal) return std::nullopt;
    const std::string_view number = ahead.substr(0, extent.length);
    return extent.may_overflow ? parse_decimal(number) : decimal_below_overflow(number);
}

}  // namespace

std::optional<double> read_real(InputFile& input) {
    const std::optional<double> number = read_real_from_stream(input);
    // A failed read may have cut the number short, or hidden the rest of
    // the file: nothing read after it counts.
    if (input.read_failed()) return std::nullopt;
    return number;
}

}  // namespace common

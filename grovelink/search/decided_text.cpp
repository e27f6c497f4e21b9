#include "search/decided_text.h"

#include <string_view>

#include "number_text.h"

namespace grovelink {
namespace {

std::string_view fixed6_text(char (&room)[common::fixed6_room], double value) {
    return {room, static_cast<std::size_t>(common::format_fixed6(room, value) - room)};
}

}  // namespace

// Rounding to the nearest point of a fixed grid never reverses an order,
// whatever happens at a midpoint: for x < y rounded to r(x) > r(y), x would
// lie at or above r(x) minus half a step, and so at or above r(y) plus half
// a step, at or above y. With the sign fixed, the text is the rounded
// magnitude written out, one text for each rounded magnitude: ends that
// print alike round alike, and so does every double between them.
std::optional<double> value_of_decided_text(Interval interval) {
    const bool one_sign = interval.low > 0.0 || interval.high < 0.0;
    if (!one_sign || !(interval.low <= interval.high)) return std::nullopt;
    char low_room[common::fixed6_room];
    char high_room[common::fixed6_room];
    if (fixed6_text(low_room, interval.low) != fixed6_text(high_room, interval.high)) return std::nullopt;
    return interval.low;
}

}  // namespace grovelink

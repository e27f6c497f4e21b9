// The text of a merge's value where an interval that holds the value
// decides it. The value of a merge reaches the result files only as text,
// printed as "%f" prints it (fixed, six decimals, correctly rounded), so
// any double with the same text may stand for it. docs/speed.md ("The pair
// table") sets out when the search relies on that.
#pragma once

#include <optional>

#include "search/row_best.h"

namespace grovelink {

// A double that prints as every double of `interval` prints, or none where
// the interval's doubles may print differently: where its ends print
// differently, or where it reaches zero (a zero and a negative value that
// rounds to zero print with the sign of the double, "-0.000000" for -0.0).
std::optional<double> value_of_decided_text(Interval interval);

}  // namespace grovelink

#include "search/row_best.h"

#include <algorithm>

namespace grovelink {

RowBest row_from(const RowScan& scan) {
    RowBest row;
    row.partner = scan.best_partner;
    if (row.partner < 0) return row;
    row.low = scan.best.low;
    row.high = scan.best.high;
    if (scan.second_partner >= 0) {
        // The scan keeps the first partner among equal starts.
        row.next_low = scan.second.low;
        row.floor = scan.second_partner;
        if (scan.second.exact()) {
            row.rest_value = scan.second.low;
            row.rest_partner = scan.second_partner;
        }
    }
    return row;
}

void settle_evaluated(RowBest& best, std::int32_t j, double value) {
    if (!best.settled || best.partner != j || best.point()) return;
    if (best.rest_partner >= 0) {
        // Two points decide the row: the better one is its best. When that
        // is the rest's pair, what decides the others is not known.
        const bool rest_first = best.rest_value < value || (best.rest_value == value && best.rest_partner < j);
        if (rest_first) {
            // The others, the evaluated pair now among them, start at or
            // above the rest's value, at it only after the rest's partner.
            best = {best.rest_value, best.rest_value, best.rest_value, 0.0, best.rest_partner, -1, true,
                    best.rest_partner + 1};
        } else {
            best.low = value;
            best.high = value;
        }
    } else if (value < best.next_low) {
        best.low = value;
        best.high = value;
    }
}

}  // namespace grovelink

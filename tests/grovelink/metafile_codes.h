// The seven integer lines of a grovelink metafile, as the codes that the
// metafile holds (any value, inside or outside the tables).
#pragma once

#include <cstdint>
#include <vector>

namespace grovelink_test {

struct MetafileCodes {
    std::int32_t input_kind = 0;
    std::int32_t row_count = 0;
    std::int32_t column_count = 1;
    std::int32_t measure = 0;
    std::int32_t method = 0;
    std::int32_t cluster_count = 0;
    std::int32_t top_count = 0;

    // In metafile order, lines 6 to 12.
    std::vector<std::int32_t> in_order() const {
        return {input_kind, row_count, column_count, measure, method, cluster_count, top_count};
    }
};

}  // namespace grovelink_test

// Single linkage without a search per step: the run's merges worked out at
// the start from a minimum spanning tree of the distances, in the order and
// with the values that the literal loop chooses them (docs/speed.md has the
// argument).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "search/closest_pair.h"
#include "input/proximities.h"

namespace grovelink {

class SingleLinkageTree final : public PairSearch {
public:
    // Works out every merge of a run over the triangle's objects, or over
    // the objects of the data rows, measuring each pair it needs as the
    // loader would; the triangle or the rows must stay as they are for the
    // rest of the run.
    SingleLinkageTree(const ProximityTriangle& triangle, int threads);
    // Over rows, `given_tree` is a minimum spanning tree of them grown by
    // the caller (row_tree_key's keys), or empty for the tree grown here.
    SingleLinkageTree(const DataRows& rows, int threads, std::span<const RowTreeEdge> given_tree = {});

    // Bytes the tree and its working tables take at most, over the
    // triangle or over rows of `column_count` numbers.
    static std::uint64_t bytes_for(std::int64_t object_count);
    static std::uint64_t bytes_for_rows(std::int64_t object_count, std::int64_t column_count);

    ClosestPair closest_pair(const ClusterTable& clusters) override;
    void merged(const ClusterTable& clusters, const ClosestPair& pair) override;

    // One merge by the clusters' ids (their lowest members), receiving < absorbed.
    struct Merge {
        std::int32_t receiving;
        std::int32_t absorbed;
        double value;
    };

private:
    // The criterion's own value of a pair at level zero, where +0.0 and
    // -0.0 tie and the criterion keeps the first in its scan.
    double value_at_zero(ClusterList first, ClusterList second) const;

    const ProximityTriangle* triangle_ = nullptr;
    const DataRows* rows_ = nullptr;
    std::vector<Merge> merges_;  // in merge order
    std::size_t next_ = 0;
};

}  // namespace grovelink

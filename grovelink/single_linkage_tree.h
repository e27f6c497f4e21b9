// Single linkage without a search per step: the run's merges worked out at
// the start from a minimum spanning tree of the distances, in the order and
// with the values that the literal loop chooses them (docs/speed.md has the
// argument).
#pragma once

#include <cstdint>
#include <vector>

#include "closest_pair.h"
#include "proximities.h"

namespace grovelink {

class SingleLinkageTree final : public PairSearch {
public:
    // Works out every merge of a run over the triangle's objects; the
    // triangle must stay as it is for the rest of the run.
    SingleLinkageTree(const ProximityTriangle& triangle, int threads);

    // Bytes the tree and its working tables take at most.
    static std::uint64_t bytes_for(std::int64_t object_count);

    ClosestPair closest_pair(const ClusterTable& clusters) override;
    void merged(const ClusterTable& clusters, const ClosestPair& pair) override;

    // One merge by the clusters' ids (lowest member minus one), receiving < absorbed.
    struct Merge {
        std::int32_t receiving;
        std::int32_t absorbed;
        double value;
    };

private:
    const ProximityTriangle& triangle_;
    std::vector<Merge> merges_;  // in merge order
    std::size_t next_ = 0;
};

}  // namespace grovelink

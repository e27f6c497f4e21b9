// Cluster bookkeeping of a clustering run. Objects and clusters count from
// 0 here; the result files number them from 1 (output/writers.h).
#pragma once

#include <cstdint>
#include <vector>

namespace grovelink {

// One cluster: its members in the order in which they joined it. The first
// member is always the cluster's lowest.
struct ClusterList {
    const std::int32_t* members = nullptr;
    std::int32_t count = 0;

    std::int32_t first() const { return members[0]; }
};

// The current clusters, in ascending order of their lowest members. Every
// list lives in one shared member store, in position order, so that a merge
// needs no memory of its own: merging list k into list j moves k's members
// right behind j's and shifts the lists between them.
class ClusterTable {
public:
    // `size` clusters {0}, {1}, ..., {size - 1}.
    explicit ClusterTable(std::int32_t size);

    std::int32_t cluster_count() const { return static_cast<std::int32_t>(starts_.size()) - 1; }
    ClusterList list(std::int32_t position) const;

    // Appends the members of list k behind those of list j (j < k) and closes
    // the gap, so that every later list moves down one position.
    void merge(std::int32_t j, std::int32_t k);

    // Bytes a table of `size` members takes.
    static std::uint64_t bytes_for(std::int64_t size) { return static_cast<std::uint64_t>(size) * 12 + 16; }

private:
    std::vector<std::int32_t> members_;
    std::vector<std::int32_t> starts_;  // list p is members_[starts_[p], starts_[p + 1])
};

// One merge among top-level clusters: the lowest top-level cluster of the
// receiving and of the absorbed cluster (counted from 0), and the merge
// distance.
struct MergeRecord {
    double first = 0.0;
    double second = 0.0;
    double distance = 0.0;
};

}  // namespace grovelink

// Exact criterion values of pairs of clusters, kept while neither cluster
// of the pair has merged since: a table of fixed size, made when the search
// starts, so that keeping values takes no memory during the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace grovelink {

class PairValueCache {
public:
    // Room for `most_entries` values at a time.
    explicit PairValueCache(std::size_t most_entries);

    // Bytes a cache with room for `most_entries` values takes.
    static std::uint64_t bytes_for(std::size_t most_entries);

    // The value kept for clusters j < k (ids) at these counts of merges
    // received; nothing when none is kept, or the one kept is older.
    std::optional<double> find(std::int32_t j, std::int32_t k, std::uint32_t j_version, std::uint32_t k_version) const;

    // Keeps a value, in place of any older one of the pair.
    void keep(std::int32_t j, std::int32_t k, std::uint32_t j_version, std::uint32_t k_version, double value);

    // The value kept for the pair at these versions, or else compute()'s,
    // kept now. A cache holding more than `room` values starts afresh
    // first: a search sizes the room by its clusters alive, so that values
    // of long-merged clusters do not crowd out those of the current ones.
    template <typename Compute>
    double value_or(std::int32_t j, std::int32_t k, std::uint32_t j_version, std::uint32_t k_version,
                    std::size_t room, Compute compute) {
        if (const std::optional<double> kept = find(j, k, j_version, k_version)) return *kept;
        const double value = compute();
        if (size_ > room) clear();
        keep(j, k, j_version, k_version, value);
        return value;
    }

    // Pairs with a value kept, older ones included.
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return most_entries_; }

    void clear();

private:
    struct Slot {
        std::uint64_t key;
        double value;
        std::uint32_t j_version;
        std::uint32_t k_version;
    };
    static constexpr std::uint64_t empty_key = ~std::uint64_t{0};

    // The slot of the pair, or the free slot where it belongs; slots are
    // never more than half full, so probing ends.
    std::size_t slot_of(std::uint64_t key) const;

    std::size_t most_entries_;
    std::size_t slot_count_;
    std::unique_ptr<Slot[]> slots_;
    std::size_t size_ = 0;
};

}  // namespace grovelink

// Criterion values of pairs of clusters made of twins (twin_objects.h), by
// what fixes them: the two clusters' classes and member counts, the lower
// cluster's first. A table of fixed size, made when the search starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace grovelink {

class TwinPairValues {
public:
    // The four numbers that fix the value of such a pair.
    struct Key {
        std::int32_t first_class;
        std::int32_t second_class;
        std::int32_t first_count;
        std::int32_t second_count;
    };

    // Room for `most_entries` values at a time.
    explicit TwinPairValues(std::size_t most_entries);

    // Bytes a table with room for `most_entries` values takes.
    static std::uint64_t bytes_for(std::size_t most_entries);

    std::optional<double> find(const Key& key) const;

    // Keeps a value; a full table starts afresh, since what it held only
    // saves evaluations.
    void keep(const Key& key, double value);

private:
    struct Slot {
        std::uint64_t classes;
        std::uint64_t counts;
        double value;
    };
    static constexpr std::uint64_t empty_classes = ~std::uint64_t{0};

    void clear();
    // The slot of the key, or the free slot where it belongs; slots are
    // never more than half full, so probing ends.
    std::size_t slot_of(std::uint64_t classes, std::uint64_t counts) const;

    std::size_t most_entries_;
    std::size_t slot_count_;
    std::unique_ptr<Slot[]> slots_;
    std::size_t size_ = 0;
};

}  // namespace grovelink

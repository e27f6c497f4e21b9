/*
 * Builds the pair search for a linkage and counts its memory: complete linkage gets
 * CompleteLinkageSearch, the averaging linkages an AveragingSearch of their method with float or
 * double sums, and single linkage none. create and bytes_for go through the same dispatch, so the
 * bytes counted are those of the type that would be built.
 */
#include "fast_search.h"

#include <type_traits>

#include "averaging_methods.h"
#include "averaging_search.h"
#include "complete_linkage_search.h"

namespace grovelink {
namespace {

// Calls act(std::type_identity<AveragingSearch<Method, Sum>>{}) with the
// method of `linkage` (one of the averaging linkages) and the Sum of `width`:
// the one place that maps a linkage to its search type.
template <typename Method, typename Act>
auto with_sum_width(SumWidth width, Act act) {
    if (width == SumWidth::float_width) return act(std::type_identity<AveragingSearch<Method, float>>{});
    return act(std::type_identity<AveragingSearch<Method, double>>{});
}

template <typename Act>
auto with_averaging_search(Linkage linkage, SumWidth width, Act act) {
    switch (linkage) {
        case Linkage::average_within: return with_sum_width<AverageWithin>(width, act);
        case Linkage::merged_dispersion: return with_sum_width<MergedDispersion>(width, act);
        // Any linkage not named above falls to AverageBetween; create and bytes_for handle single
        // and complete before this point.
        default: return with_sum_width<AverageBetween>(width, act);
    }
}

}  // namespace

std::unique_ptr<PairSearch> FastPairSearch::create(ProximityTriangle& triangle, Linkage linkage,
                                                   std::int32_t object_count, int threads, SumWidth width) {
    // Null means no pair table: fewer than two objects leave no pair to search.
    if (object_count < 2 || linkage == Linkage::single) return nullptr;
    if (linkage == Linkage::complete) return std::make_unique<CompleteLinkageSearch>(triangle, object_count, threads);
    return with_averaging_search(linkage, width, [&](auto search) {
        // The tag carries only a type; ::type names the search class whose static create builds
        // it.
        return decltype(search)::type::create(triangle, object_count, threads);
    });
}

std::uint64_t FastPairSearch::bytes_for(std::int64_t object_count, Linkage linkage, bool may_hold_negative_zero,
                                        SumWidth width) {
    if (linkage == Linkage::single) return 0;
    if (linkage == Linkage::complete) return CompleteLinkageSearch::bytes_for(object_count, may_hold_negative_zero);
    return with_averaging_search(linkage, width, [&](auto search) {
        return decltype(search)::type::bytes_for(object_count);
    });
}

}  // namespace grovelink

#include "search/search_forms.h"

#include <array>
#include <type_traits>

#include "search/averaging_methods.h"
#include "search/averaging_search.h"
#include "search/complete_linkage_search.h"
#include "search/literal_search.h"
#include "search/single_linkage_tree.h"
#include "input/distances.h"
#include "input/row_distances.h"

namespace grovelink {
namespace {

// Calls act(std::type_identity<AveragingSearch<Method, Sum, Distances>>{}) with the
// method of `linkage`; a linkage that is not one of the averaging ones gets
// the value of an empty result.
template <typename Sum, typename Distances = ProximityTriangle, typename Act>
auto with_averaging_search(Linkage linkage, Act act)
    -> decltype(act(std::type_identity<AveragingSearch<AverageBetween, Sum, Distances>>{})) {
    switch (linkage) {
        case Linkage::average_within: return act(std::type_identity<AveragingSearch<AverageWithin, Sum, Distances>>{});
        case Linkage::average_between: return act(std::type_identity<AveragingSearch<AverageBetween, Sum, Distances>>{});
        case Linkage::merged_dispersion:
            return act(std::type_identity<AveragingSearch<MergedDispersion, Sum, Distances>>{});
        case Linkage::single:
        case Linkage::complete: break;
    }
    return {};
}

bool is_averaging(Linkage linkage) {
    switch (linkage) {
        case Linkage::average_within:
        case Linkage::average_between:
        case Linkage::merged_dispersion: return true;
        case Linkage::single:
        case Linkage::complete: return false;
    }
    return false;
}

template <typename Sum>
std::uint64_t averaging_bytes(const ClusterJob& job, Linkage linkage) {
    return with_averaging_search<Sum>(linkage, [&](auto search) {
        return decltype(search)::type::bytes_for(object_count_of(job));
    });
}

template <typename Sum>
std::unique_ptr<PairSearch> create_averaging(Proximities& proximities, Linkage linkage, std::int32_t object_count,
                                             int threads, MergeValues merge_values) {
    if (object_count < 2) return nullptr;
    return with_averaging_search<Sum>(linkage, [&](auto search) {
        return decltype(search)::type::create(proximities.triangle, object_count, threads, 0, merge_values);
    });
}

// On the rows the search also holds the rows by column twice (all of them,
// and those still alone), three rows of distances measured and the places
// of the objects alone, within five numbers per object
// (row_distances.h, cross_sums.h).
template <typename Sum>
std::uint64_t averaging_rows_bytes(const ClusterJob& job, Linkage linkage) {
    const std::int64_t n = object_count_of(job);
    return averaging_bytes<Sum>(job, linkage) + 2 * RowDistances::bytes_for(n, job.column_count) +
           RowDistances::bytes_for(n, 5);
}

template <typename Sum>
std::unique_ptr<PairSearch> create_averaging_on_rows(Proximities& proximities, Linkage linkage,
                                                     std::int32_t object_count, int threads,
                                                     MergeValues merge_values) {
    if (object_count < 2) return nullptr;
    return with_averaging_search<Sum, RowDistances>(linkage, [&](auto search) {
        return decltype(search)::type::create(proximities.rows, object_count, threads, 0, merge_values);
    });
}

bool averaging_on_rows(Linkage linkage, const ClusterJob& job) {
    return is_averaging(linkage) && job.input_kind == InputKind::raw_rows;
}

// Measuring a Euclidean distance from short rows, in lanes, costs less than
// reading it from the triangle's scattered columns; from long rows it costs
// more, and for the matching measures, counted pair by pair, about as much
// (docs/speed.md, "Averaging on the rows"). The rows take a fraction of the triangle's
// memory, so where no triangle fits they serve whatever the rows.
constexpr std::int32_t longest_rows_measured = 24;
// Up to some thousand objects the triangle is measured in moments and read
// from the cache, and the searches over it outrun those that measure from
// the rows (docs/speed.md, "Small jobs over the triangle"): the rows serve
// such jobs only where no triangle fits.
constexpr std::int32_t most_objects_averaged_faster_over_triangle = 1000;
constexpr std::int32_t most_objects_keyed_faster_over_triangle = 2000;
bool averaging_faster_on_rows(const ClusterJob& job) {
    return is_euclidean(job.measure) && job.column_count <= longest_rows_measured &&
           object_count_of(job) > most_objects_averaged_faster_over_triangle;
}
bool keys_faster_than_triangle(const ClusterJob& job) {
    return object_count_of(job) > most_objects_keyed_faster_over_triangle;
}

bool complete_on_rows(Linkage linkage, const ClusterJob& job) {
    return linkage == Linkage::complete && job.input_kind == InputKind::raw_rows;
}

// The keys, and the rows by column that RowDistances holds.
template <typename Key>
std::uint64_t complete_keys_bytes(const ClusterJob& job, Linkage) {
    return CompleteLinkageSearch<Key>::bytes_for(object_count_of(job), false) +
           RowDistances::bytes_for(object_count_of(job), job.column_count);
}

template <typename Key>
std::unique_ptr<PairSearch> create_complete_on_keys(Proximities& proximities, Linkage, std::int32_t object_count,
                                                    int threads, MergeValues merge_values) {
    return CompleteLinkageSearch<Key>::create(proximities.rows, object_count, threads, merge_values);
}

constexpr std::array<SearchFormRow, 10> rows = {{
    {SearchForm::single_linkage_rows, "single_linkage_rows",
     [](Linkage linkage, const ClusterJob& job) {
         return linkage == Linkage::single && job.input_kind == InputKind::raw_rows;
     },
     true, nullptr,
     [](const ClusterJob& job, Linkage) { return SingleLinkageTree::bytes_for_rows(object_count_of(job), job.column_count); },
     [](Proximities& proximities, Linkage, std::int32_t, int threads, MergeValues) -> std::unique_ptr<PairSearch> {
         return std::make_unique<SingleLinkageTree>(proximities.rows, threads, proximities.row_tree);
     }},
    {SearchForm::single_linkage_triangle, "single_linkage_triangle",
     [](Linkage linkage, const ClusterJob&) { return linkage == Linkage::single; }, false, nullptr,
     [](const ClusterJob& job, Linkage) { return SingleLinkageTree::bytes_for(object_count_of(job)); },
     [](Proximities& proximities, Linkage, std::int32_t, int threads, MergeValues) -> std::unique_ptr<PairSearch> {
         return std::make_unique<SingleLinkageTree>(proximities.triangle, threads);
     }},
    {SearchForm::complete_linkage_keys, "complete_linkage_keys", complete_on_rows, true, keys_faster_than_triangle,
     complete_keys_bytes<std::uint32_t>, create_complete_on_keys<std::uint32_t>},
    // Keys of 16 bits tie far more often, and a tie is told apart by values
    // measured from the rows: the form for rows whose 32-bit keys do not fit.
    {SearchForm::complete_linkage_short_keys, "complete_linkage_short_keys", complete_on_rows, true,
     keys_faster_than_triangle,
     complete_keys_bytes<std::uint16_t>, create_complete_on_keys<std::uint16_t>},
    {SearchForm::complete_linkage_table, "complete_linkage_table",
     [](Linkage linkage, const ClusterJob&) { return linkage == Linkage::complete; }, false, nullptr,
     [](const ClusterJob& job, Linkage) {
         // A matrix's distances may hold a -0.0.
         return CompleteLinkageSearch<double>::bytes_for(object_count_of(job), is_matrix_input(job));
     },
     [](Proximities& proximities, Linkage, std::int32_t object_count, int threads, MergeValues merge_values) {
         return CompleteLinkageSearch<double>::create(proximities.triangle, object_count, threads, merge_values);
     }},
    // Sums held as floats take half the memory of doubles and, touching less
    // of it, run as fast (docs/speed.md): the averaging methods' first choice.
    {SearchForm::averaging_rows_float_sums, "averaging_rows_float_sums", averaging_on_rows, true,
     averaging_faster_on_rows, averaging_rows_bytes<float>, create_averaging_on_rows<float>},
    {SearchForm::averaging_rows_double_sums, "averaging_rows_double_sums", averaging_on_rows, true,
     averaging_faster_on_rows, averaging_rows_bytes<double>, create_averaging_on_rows<double>},
    {SearchForm::averaging_float_sums, "averaging_float_sums",
     [](Linkage linkage, const ClusterJob&) { return is_averaging(linkage); }, false, nullptr, averaging_bytes<float>,
     create_averaging<float>},
    {SearchForm::averaging_double_sums, "averaging_double_sums",
     [](Linkage linkage, const ClusterJob&) { return is_averaging(linkage); }, false, nullptr, averaging_bytes<double>,
     create_averaging<double>},
    {SearchForm::literal, "literal", [](Linkage, const ClusterJob&) { return true; }, false, nullptr,
     [](const ClusterJob&, Linkage) { return std::uint64_t{0}; },
     [](Proximities& proximities, Linkage linkage, std::int32_t, int, MergeValues) -> std::unique_ptr<PairSearch> {
         return std::make_unique<LiteralPairSearch>(proximities.triangle, criterion_of(linkage));
     }},
}};

}  // namespace

std::span<const SearchFormRow> search_forms() { return rows; }

const SearchFormRow& search_form_row(SearchForm form) {
    for (const SearchFormRow& row : rows) {
        if (row.form == form) return row;
    }
    return rows.back();
}

}  // namespace grovelink

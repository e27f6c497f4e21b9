#include "merge_heights.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace companion {
namespace {

// Distances gathered in one round, shared out over the threads, before they
// are taken in order on one thread.
constexpr std::size_t round_values = std::size_t{1} << 20;

// Distances one thread gathers at a time.
constexpr std::size_t unit_values = std::size_t{1} << 16;

// The objects in the order of the final cluster's member list, in which
// every cluster of the run is a run of consecutive positions starting at
// its receiving object, in the order its members joined it; and per merge
// where the two clusters start and their sizes.
struct Arrangement {
    std::vector<std::int64_t> order, position_of;
    std::vector<std::int64_t> keep, gone, keep_size, gone_size;
    // The first merge of each object, and the next merge of the cluster
    // each merge makes (-1 after the last).
    std::vector<std::int64_t> first_step, next_step;
};

std::optional<Arrangement> arrange(const std::int64_t* merges, std::int64_t n) {
    const auto count = static_cast<std::size_t>(n);
    std::vector<char> alive(count, 1);
    std::vector<std::int64_t> following(count, -1), last(count);
    for (std::size_t i = 0; i < count; ++i) last[i] = static_cast<std::int64_t>(i);
    for (std::int64_t step = 0; step + 1 < n; ++step) {
        const std::int64_t receiving = merges[2 * step] - 1, absorbed = merges[2 * step + 1] - 1;
        if (receiving < 0 || receiving >= n || absorbed < 0 || absorbed >= n || receiving == absorbed) return std::nullopt;
        const auto r = static_cast<std::size_t>(receiving), a = static_cast<std::size_t>(absorbed);
        if (!alive[r] || !alive[a]) return std::nullopt;
        alive[a] = 0;
        following[static_cast<std::size_t>(last[r])] = absorbed;
        last[r] = last[a];
    }
    if (!alive[0]) return std::nullopt;
    Arrangement arranged;
    arranged.order.resize(count);
    std::vector<std::int64_t>& position_of = arranged.position_of;
    position_of.resize(count);
    std::int64_t object = 0;
    for (std::size_t position = 0; position < count; ++position) {
        if (object < 0) return std::nullopt;
        arranged.order[position] = object;
        position_of[static_cast<std::size_t>(object)] = static_cast<std::int64_t>(position);
        object = following[static_cast<std::size_t>(object)];
    }
    std::vector<std::int64_t> size(count, 1);  // by the position where a cluster starts
    const std::size_t steps = count - 1;
    arranged.keep.resize(steps);
    arranged.gone.resize(steps);
    arranged.keep_size.resize(steps);
    arranged.gone_size.resize(steps);
    arranged.first_step.assign(count, -1);
    arranged.next_step.assign(steps, -1);
    std::vector<std::int64_t> last_step(count, -1);  // by the cluster's name
    for (std::size_t step = 0; step < steps; ++step) {
        for (const std::int64_t name : {merges[2 * step] - 1, merges[2 * step + 1] - 1}) {
            const auto at = static_cast<std::size_t>(name);
            if (last_step[at] < 0) arranged.first_step[at] = static_cast<std::int64_t>(step);
            else arranged.next_step[static_cast<std::size_t>(last_step[at])] = static_cast<std::int64_t>(step);
        }
        last_step[static_cast<std::size_t>(merges[2 * step] - 1)] = static_cast<std::int64_t>(step);
        const auto keep = static_cast<std::size_t>(position_of[static_cast<std::size_t>(merges[2 * step] - 1)]);
        const auto gone = static_cast<std::size_t>(position_of[static_cast<std::size_t>(merges[2 * step + 1] - 1)]);
        arranged.keep[step] = static_cast<std::int64_t>(keep);
        arranged.gone[step] = static_cast<std::int64_t>(gone);
        arranged.keep_size[step] = size[keep];
        arranged.gone_size[step] = size[gone];
        size[keep] += size[gone];
    }
    return arranged;
}

double distance(const GivenDistances& given, std::int64_t x, std::int64_t y) {
    const double value = given.values[place_of(given, x, y)];
    return given.similarities ? 1.0 - value : value;
}

// Rows [first_row, end_row) of the cross block of one merge: the receiving
// cluster's members (rows) against the absorbed one's (columns).
struct Unit {
    std::size_t step = 0;
    std::int64_t first_row = 0, end_row = 0;
    std::size_t values = 0;
};

std::vector<Unit> units_of(const Arrangement& arranged) {
    std::vector<Unit> units;
    for (std::size_t step = 0; step < arranged.keep.size(); ++step) {
        const std::int64_t rows = arranged.keep_size[step], columns = arranged.gone_size[step];
        if (rows == 1 && columns == 1) continue;
        const std::int64_t rows_per_unit = std::max<std::int64_t>(1, static_cast<std::int64_t>(unit_values) / columns);
        for (std::int64_t row = 0; row < rows; row += rows_per_unit) {
            const std::int64_t end = std::min(rows, row + rows_per_unit);
            units.push_back({step, row, end, static_cast<std::size_t>((end - row) * columns)});
        }
    }
    return units;
}

void gather(const GivenDistances& given, const Arrangement& arranged, const Unit& unit, double* out) {
    const std::int64_t keep = arranged.keep[unit.step], gone = arranged.gone[unit.step];
    const std::int64_t columns = arranged.gone_size[unit.step];
    const std::int64_t* const order = arranged.order.data();
    for (std::int64_t row = unit.first_row; row < unit.end_row; ++row) {
        const std::int64_t x = order[keep + row];
        for (std::int64_t column = 0; column < columns; ++column) *out++ = distance(given, x, order[gone + column]);
    }
}

// Runs gather for units [first, end) on up to `threads` threads, each into
// its own place of `values`.
void gather_round(const GivenDistances& given, const Arrangement& arranged, const std::vector<Unit>& units,
                  const std::vector<std::size_t>& offsets, std::size_t first, std::size_t end, int threads,
                  double* values) {
    std::atomic<std::size_t> next{first};
    const auto work = [&] {
        for (std::size_t u = next.fetch_add(1); u < end; u = next.fetch_add(1)) {
            gather(given, arranged, units[u], values + offsets[u] - offsets[first]);
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)) - 1, end - first - 1);
    for (std::size_t i = 0; i < wanted; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the threads that started do the work
        }
    }
    work();
    for (std::thread& helper : helpers) helper.join();
}

// Objects taken together by one thread when the extremes are streamed.
constexpr std::int64_t objects_per_piece = 64;

// The smallest (method 0) or largest (1) distance of every merge, found by
// reading the distances in the order they are stored, each object's run of
// them at a time (condensed: the objects after it; a matrix: the row below
// its diagonal), and crediting each to the merge that joins its two
// objects. The extremes do not depend on the order they are taken in,
// unless zeros of both signs meet: nothing then, and the distances are
// taken in the library's order instead.
std::optional<std::vector<double>> streamed_extremes(const GivenDistances& given, const Arrangement& arranged,
                                                     int method, int threads) {
    const std::int64_t n = given.n;
    const std::size_t steps = arranged.keep.size();
    const double start = method == 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    const std::int64_t pieces = (n + objects_per_piece - 1) / objects_per_piece;
    const std::size_t workers = static_cast<std::size_t>(std::clamp<std::int64_t>(threads, 1, pieces));
    std::vector<std::vector<double>> extremes(workers, std::vector<double>(steps, start));
    std::atomic<std::int64_t> next{0};
    std::atomic<bool> negative_zero{false};
    const auto work = [&](std::size_t worker) {
        std::vector<double>& extreme = extremes[worker];
        // The merge that joins each position's object with the current one.
        std::vector<std::int64_t> joining(static_cast<std::size_t>(n), -1);
        bool seen_negative_zero = false;
        for (std::int64_t piece = next.fetch_add(1); piece < pieces; piece = next.fetch_add(1)) {
            for (std::int64_t x = piece * objects_per_piece; x < std::min(n, (piece + 1) * objects_per_piece); ++x) {
                const std::int64_t here = arranged.position_of[static_cast<std::size_t>(x)];
                for (std::int64_t step = arranged.first_step[static_cast<std::size_t>(x)]; step >= 0;
                     step = arranged.next_step[static_cast<std::size_t>(step)]) {
                    const auto s = static_cast<std::size_t>(step);
                    const bool in_keep = here >= arranged.keep[s] && here < arranged.keep[s] + arranged.keep_size[s];
                    const std::int64_t other = in_keep ? arranged.gone[s] : arranged.keep[s];
                    const std::int64_t other_size = in_keep ? arranged.gone_size[s] : arranged.keep_size[s];
                    std::fill_n(joining.begin() + other, other_size, step);
                }
                const bool condensed = given.layout == DistanceLayout::condensed;
                const double* run = condensed ? given.values + (n * x - x * (x + 1) / 2) : given.values + x * n;
                const std::int64_t first = condensed ? x + 1 : 0, end = condensed ? n : x;
                for (std::int64_t y = first; y < end; ++y) {
                    const double value = run[condensed ? y - x - 1 : y];
                    const double d = given.similarities ? 1.0 - value : value;
                    if (d == 0.0 && std::signbit(d)) seen_negative_zero = true;
                    const auto s = static_cast<std::size_t>(
                        joining[static_cast<std::size_t>(arranged.position_of[static_cast<std::size_t>(y)])]);
                    double& e = extreme[s];
                    if (method == 0 ? d < e : d > e) e = d;
                }
            }
        }
        if (seen_negative_zero) negative_zero.store(true);
    };
    std::vector<std::thread> helpers;
    for (std::size_t worker = 1; worker < workers; ++worker) {
        try {
            helpers.emplace_back(work, worker);
        } catch (const std::system_error&) {
            break;  // the threads that started do the work
        }
    }
    work(0);
    for (std::thread& helper : helpers) helper.join();
    if (negative_zero.load()) return std::nullopt;
    std::vector<double> result = std::move(extremes[0]);
    for (std::size_t worker = 1; worker < workers; ++worker) {
        for (std::size_t s = 0; s < steps; ++s) {
            const double e = extremes[worker][s];
            if (method == 0 ? e < result[s] : e > result[s]) result[s] = e;
        }
    }
    return result;
}

}  // namespace

HeightsStatus merge_heights(const std::int64_t* merges, int method, const GivenDistances& given, int threads,
                            double* heights) {
    const std::int64_t n = given.n;
    if (n < 2) return HeightsStatus::ok;
    try {
        const std::optional<Arrangement> arranged = arrange(merges, n);
        if (!arranged) return HeightsStatus::bad_merges;
        const std::size_t steps = arranged->keep.size();
        if (method != 3) {
            if (const std::optional<std::vector<double>> extremes = streamed_extremes(given, *arranged, method, threads)) {
                std::copy(extremes->begin(), extremes->end(), heights);
                return HeightsStatus::ok;
            }
        }
        const std::int64_t* const order = arranged->order.data();
        // Merges of two lone objects: their distance.
        for (std::size_t step = 0; step < steps; ++step) {
            if (arranged->keep_size[step] == 1 && arranged->gone_size[step] == 1) {
                heights[step] = distance(given, order[arranged->keep[step]], order[arranged->gone[step]]);
            }
        }
        const std::vector<Unit> units = units_of(*arranged);
        std::vector<std::size_t> offsets(units.size() + 1, 0);
        for (std::size_t u = 0; u < units.size(); ++u) offsets[u + 1] = offsets[u] + units[u].values;
        // Sized for a round, or for the one unit of a round that is larger.
        std::size_t capacity = std::min(round_values, offsets.back()) + unit_values;
        auto values = std::make_unique_for_overwrite<double[]>(capacity);
        std::vector<double> cross(steps, 0.0);
        std::vector<char> started(steps, 0);
        for (std::size_t first = 0; first < units.size();) {
            std::size_t end = first + 1;
            while (end < units.size() && offsets[end + 1] - offsets[first] <= capacity) ++end;
            if (offsets[end] - offsets[first] > capacity) {
                capacity = offsets[end] - offsets[first];
                values = std::make_unique_for_overwrite<double[]>(capacity);
            }
            gather_round(given, *arranged, units, offsets, first, end, threads, values.get());
            // Taken in order, one after another, as one running sum or extreme per merge.
            const double* value = values.get();
            for (std::size_t u = first; u < end; ++u) {
                const std::size_t step = units[u].step;
                double total = cross[step];
                std::size_t k = 0;
                if (!started[step] && method != 3) total = value[k++];
                started[step] = 1;
                for (; k < units[u].values; ++k) {
                    const double v = value[k];
                    if (method == 0) {
                        if (v < total) total = v;
                    } else if (method == 1) {
                        if (v > total) total = v;
                    } else {
                        total += v;
                    }
                }
                cross[step] = total;
                value += units[u].values;
            }
            first = end;
        }
        for (std::size_t step = 0; step < steps; ++step) {
            if (!started[step]) continue;
            heights[step] = method == 3 ? cross[step] / static_cast<double>(arranged->keep_size[step] *
                                                                             arranged->gone_size[step])
                                        : cross[step];
        }
    } catch (const std::bad_alloc&) {
        return HeightsStatus::out_of_memory;
    }
    return HeightsStatus::ok;
}

}  // namespace companion

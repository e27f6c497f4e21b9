"""Merge heights at full double precision.

The schedule file gives each merge distance with six decimals. A job that
the companion library runs in memory gives single, complete and average
linkage's heights as the run's exact merge values; for the other two
methods, and for a job that main1 ran, each height is computed again here
from the merges and the objects' distances, by the definition of the
method, for the two clusters that each merge joins:

    single                      the smallest distance between A and B
    complete                    the largest distance between A and B
    average between groups      the sum of the distances between A and B, over |A| |B|
    average within groups       twice the sum over all pairs of A + B, over N (N - 1)
    merged-cluster dispersion   the sum over all pairs of A + B, over N

The distances are those the library computes: from rows, the sum over the
columns taken in column order (then its square root, for the Euclidean
distance), or the share of columns for the presence measures; from a matrix,
the entry below the diagonal (1 minus it for similarities). Single and
complete linkage thus give the library's own values, and average between
groups too, since its cross sum is taken in the library's order (the
members of each cluster in joining order, A outer, B inner, one running
sum). The two within-sum methods carry each cluster's within-sum from its
merge, so their heights agree with the library's to the rounding of those
sums.

Each pair of objects is measured once, at the merge that brings them
together, so the work is that of the distances themselves, in blocks of
bounded size: no table of all distances is formed for rows. The objects are
first put in the order of the final cluster's member list, in which every
cluster of the run is a run of consecutive positions in its own joining
order, and the two clusters of a merge lie side by side: a cluster's rows
are then a slice, not a copy. The smallest and largest Euclidean distance
of a large block are found from estimates by a matrix product, and only the
pairs near the extreme are measured exactly (RowDistances.extreme).
"""

from __future__ import annotations

from typing import Any, List, Optional, Tuple, Union

import numpy as np

from .aliases import FloatArray, IntArray

# The measures that count present (non-zero) values: simple matching and
# Russell-Rao.
PRESENCE_MEASURES = (2, 3)

# Distances in one block of work.
BLOCK_ELEMENTS = 1 << 20

# Up to this many pairs, the distances of rows are formed over all columns
# at once; beyond, column after column.
SMALL_BLOCK = 64

# Beyond this many pairs, the smallest or largest Euclidean distance of a
# block is found from estimates.
ESTIMATED_BLOCK = 256

# The unit roundoff of doubles.
UNIT_ROUNDOFF = 2.0 ** -53

# Squared reaches within which the estimates' error bound holds: no square
# underflows or overflows.
SAFE_SQUARES = (1e-250, 1e250)


def _size(members: slice) -> int:
    size: int = members.stop - members.start
    return size


class RowDistances:
    """Distances between rows of an (n, p) array under a measure code 0 to 3.
    Clusters are slices of positions into the rows as arranged."""

    def __init__(self, rows: Any, measure: int) -> None:
        self.rows: FloatArray = np.ascontiguousarray(rows, dtype=np.float64)
        self.measure = measure

    def arranged(self, order: IntArray) -> _ArrangedRows:
        """The same distances, objects addressed by their position in `order`."""
        return _ArrangedRows(self.rows[order], self.measure)


class _ArrangedRows:
    def __init__(self, rows: FloatArray, measure: int) -> None:
        self.rows = rows
        self.columns = np.ascontiguousarray(rows.T)
        self.measure = measure
        if measure in PRESENCE_MEASURES:
            self.present = (rows != 0.0).astype(np.float64)
        else:
            # For the estimates: the rows about their mean, their squared
            # lengths and lengths.
            self.centred = rows - rows.mean(axis=0)
            self.squares = np.einsum("ij,ij->i", self.centred, self.centred)
            # The largest length in each cluster, by the cluster's first
            # position, kept up to date by merged().
            self.cluster_radius: List[float] = np.sqrt(self.squares).tolist()

    def merged(self, keep: int, gone: int) -> None:
        """Notes the merge of the clusters that start at `keep` and `gone`."""
        if self.measure not in PRESENCE_MEASURES:
            self.cluster_radius[keep] = max(self.cluster_radius[keep], self.cluster_radius[gone])

    def pairs(self, first: IntArray, second: IntArray) -> FloatArray:
        """Distances of the pairs of positions (first[i], second[i])."""
        if self.measure in PRESENCE_MEASURES:
            return self._from_counts(*_presence_counts(self.present[first], self.present[second], pairwise=True))
        total = np.zeros(len(first))
        for column in self.columns:
            difference = column[first] - column[second]
            difference *= difference
            total += difference
        return np.sqrt(total) if self.measure == 0 else total

    def block(self, first: slice, second: slice) -> FloatArray:
        """The distances of every position of slice `first` (rows) to every
        one of slice `second` (columns): each the library's sum over the
        columns in column order."""
        if self.measure in PRESENCE_MEASURES:
            return self._from_counts(*_presence_counts(self.present[first], self.present[second], pairwise=False))
        if _size(first) * _size(second) <= SMALL_BLOCK:
            # Few pairs: all columns at once, one running sum per pair.
            squares = self.rows[first][:, None, :] - self.rows[second][None, :, :]
            squares *= squares
            total: FloatArray = np.cumsum(squares, axis=2)[:, :, -1]
        else:
            # Many pairs: column after column over all of them.
            total = np.zeros((_size(first), _size(second)))
            difference = np.empty_like(total)
            for column in self.columns:
                np.subtract.outer(column[first], column[second], out=difference)
                difference *= difference
                total += difference
        return np.sqrt(total) if self.measure == 0 else total

    def extreme(self, first: slice, second: slice, largest: bool) -> float:
        """The smallest (or largest) distance of block(first, second),
        exactly as the block holds it. For the Euclidean measures the
        squared distances are first estimated from a matrix product (fast,
        but off by rounding), and only the pairs whose estimate lies within
        twice the estimates' error bound of the extreme are measured
        exactly: the pair that the library's sum puts first is among them."""
        reach = 0.0
        if self.measure not in PRESENCE_MEASURES and _size(first) * _size(second) > ESTIMATED_BLOCK:
            reach = (self.cluster_radius[first.start] + self.cluster_radius[second.start]) ** 2
        if not SAFE_SQUARES[0] < reach < SAFE_SQUARES[1]:
            block = self.block(first, second)
            return float(block.max() if largest else block.min())
        # The estimate of row i, column j is squares[i] + partial[i, j]; a
        # row's constant is added to its extreme only.
        partial = self.centred[first] @ self.centred[second].T
        partial *= -2.0
        partial += self.squares[second][None, :]
        row_extremes = (partial.max(axis=1) if largest else partial.min(axis=1)) + self.squares[first]
        # The error of an estimate, of the centring and of the library's own
        # sum, each within (p + 4) roundings of the squared reach; twice
        # that for room, and twice again since the extreme's estimate may
        # err the other way.
        slack = 2.0 * 8.0 * (self.rows.shape[1] + 8) * UNIT_ROUNDOFF * reach
        if largest:
            bound = row_extremes.max() - slack
            near = np.flatnonzero(row_extremes >= bound)
            rows, columns = np.nonzero(partial[near] + self.squares[first][near][:, None] >= bound)
        else:
            bound = row_extremes.min() + slack
            near = np.flatnonzero(row_extremes <= bound)
            rows, columns = np.nonzero(partial[near] + self.squares[first][near][:, None] <= bound)
        exact = self.pairs(first.start + near[rows], second.start + columns)
        return float(exact.max() if largest else exact.min())

    def rows_per_block(self, other_count: int) -> int:
        return max(1, BLOCK_ELEMENTS // max(1, other_count))

    def _from_counts(self, shared: FloatArray, absent: FloatArray) -> FloatArray:
        columns = float(self.rows.shape[1])
        if self.measure == 2:  # 1 - simple matching: 1 - (a + d) / (a + b + c + d)
            return 1.0 - (shared + absent) / columns
        return 1.0 - shared / columns  # 1 - Russell-Rao: 1 - a / (a + b + c + d)


def _presence_counts(present_a: FloatArray, present_b: FloatArray, pairwise: bool) -> Tuple[FloatArray, FloatArray]:
    """Columns where both are present, and where neither is: whole numbers,
    exact in doubles."""
    if pairwise:
        return (np.einsum("ij,ij->i", present_a, present_b),
                np.einsum("ij,ij->i", 1.0 - present_a, 1.0 - present_b))
    return present_a @ present_b.T, (1.0 - present_a) @ (1.0 - present_b).T


class _ArrangedIndices:
    """A source of distances by object number, addressed by position in
    `order`."""

    def __init__(self, source: Union[MatrixDistances, CondensedDistances], order: IntArray) -> None:
        self.source = source
        self.order = order

    def pairs(self, first: IntArray, second: IntArray) -> FloatArray:
        return self.source.pairs(self.order[first], self.order[second])

    def block(self, first: slice, second: slice) -> FloatArray:
        return self.source.block(self.order[first], self.order[second])

    def rows_per_block(self, other_count: int) -> int:
        return max(1, BLOCK_ELEMENTS // max(1, other_count))

    def merged(self, keep: int, gone: int) -> None:
        pass


class MatrixDistances:
    """Distances read below the diagonal of an (n, n) matrix: d(a, b) for
    a < b is row b, column a; 1 minus it for a similarity matrix. Where the
    two triangles hold the same bits (`same_triangles`), a block is read as
    it stands, without choosing the triangle pair by pair."""

    def __init__(self, matrix: FloatArray, similarity: bool, same_triangles: bool = False) -> None:
        self.matrix = matrix
        self.similarity = similarity
        self.same_triangles = same_triangles

    def arranged(self, order: IntArray) -> _ArrangedIndices:
        return _ArrangedIndices(self, order)

    def _values(self, rows: IntArray, columns: IntArray) -> FloatArray:
        values = self.matrix[rows, columns]
        return 1.0 - values if self.similarity else values

    def pairs(self, first: IntArray, second: IntArray) -> FloatArray:
        return self._values(np.maximum(first, second), np.minimum(first, second))

    def block(self, first: IntArray, second: IntArray) -> FloatArray:
        if self.same_triangles:
            values: FloatArray = self.matrix[np.ix_(first, second)]
            return 1.0 - values if self.similarity else values
        a, b = first[:, None], second[None, :]
        return self._values(np.maximum(a, b), np.minimum(a, b))


class CondensedDistances:
    """Distances in scipy's condensed order: d(i, j), i < j (from 0), at
    n i - i (i + 1) / 2 + j - i - 1, that is at start[i] + j."""

    def __init__(self, vector: FloatArray, n: int) -> None:
        self.vector = vector
        low = np.arange(n, dtype=np.int64)
        self.start = n * low - low * (low + 1) // 2 - low - 1

    def arranged(self, order: IntArray) -> _ArrangedIndices:
        return _ArrangedIndices(self, order)

    def _at(self, low: IntArray, high: IntArray) -> FloatArray:
        values: FloatArray = self.vector[self.start[low] + high]
        return values

    def pairs(self, first: IntArray, second: IntArray) -> FloatArray:
        return self._at(np.minimum(first, second), np.maximum(first, second))

    def block(self, first: IntArray, second: IntArray) -> FloatArray:
        a, b = first[:, None], second[None, :]
        return self._at(np.minimum(a, b), np.maximum(a, b))


# The sources of distances full_heights takes, and the same arranged in
# joining order.
Distances = Union[RowDistances, MatrixDistances, CondensedDistances]
Arranged = Union[_ArrangedRows, _ArrangedIndices]


def _running_sum(total: float, values: FloatArray) -> float:
    """total + values[0] + values[1] + ..., one addition after another."""
    flat = np.array(values, dtype=np.float64).ravel()
    if flat.size == 0:
        return total
    flat[0] += total
    return float(np.cumsum(flat)[-1])


def _cross(distances: Arranged, first: slice, second: slice, method: int) -> float:
    """The criterion's cross part of the clusters at the slices `first` and
    `second` (positions in joining order): the smallest or largest
    distance, the running cross sum in the library's order, or an accurate
    cross sum."""
    step = distances.rows_per_block(_size(second))
    result: Optional[float] = None
    for start in range(first.start, first.stop, step):
        rows = slice(start, min(start + step, first.stop))
        if method in (0, 1):
            largest = method == 1
            if isinstance(distances, _ArrangedRows):
                part = distances.extreme(rows, second, largest)
            else:
                block = distances.block(rows, second)
                part = float(block.max() if largest else block.min())
            result = part if result is None else (max(result, part) if largest else min(result, part))
            continue
        block = distances.block(rows, second)
        if method == 3:
            result = _running_sum(0.0 if result is None else result, block)
        else:
            part = float(np.sum(block))
            result = part if result is None else result + part
    # A cluster holds one object at least, so `first` is never empty.
    assert result is not None
    return result


# The methods whose heights the companion library computes over given
# distances: their heights are extremes or one running sum, which it takes
# in the same order.
COMPILED_METHODS = (0, 1, 3)


def _compiled_heights(merges: IntArray, method: int, distances: Distances, companion: Any) -> Optional[FloatArray]:
    """The heights from the companion library (companion_heights), or None
    for distances it does not take (rows) or merges it refuses."""
    if isinstance(distances, CondensedDistances):
        layout, values, similarities = 0, distances.vector, False
    elif isinstance(distances, MatrixDistances):
        layout = 2 if distances.same_triangles else 1
        values, similarities = distances.matrix, distances.similarity
    else:
        return None
    n = len(merges) + 1
    if values.shape != ((n * (n - 1) // 2,) if layout == 0 else (n, n)):
        return None
    values = np.ascontiguousarray(values, dtype=np.float64)
    merges = np.ascontiguousarray(merges, dtype=np.int64)
    heights = np.empty(n - 1, dtype=np.float64)
    status = companion.heights(merges.ctypes.data, n, method, layout, values.ctypes.data, int(similarities),
                               heights.ctypes.data)
    if status == 3:
        raise MemoryError("computing the merge heights: out of memory")
    return heights if status == 0 else None


def joining_order(merges: IntArray, n: int) -> Tuple[IntArray, IntArray]:
    """The objects (from 0) in the order of the final cluster's member list,
    and each object's position in it. A cluster's list is the receiving
    cluster's list followed by the absorbed one's, so every cluster of the
    run is a run of consecutive positions, starting at its lowest object,
    in its joining order."""
    following = np.full(n, -1, dtype=np.int64)
    last = np.arange(n)
    for keep, gone in merges.tolist():
        following[last[keep]] = gone
        last[keep] = last[gone]
    order = np.empty(n, dtype=np.int64)
    obj = 0
    for position in range(n):
        order[position] = obj
        obj = following[obj]
    position_of = np.empty(n, dtype=np.int64)
    position_of[order] = np.arange(n)
    return order, position_of


def lone_merges(merges: np.ndarray) -> np.ndarray:
    """Which merges join two objects that are still alone, by `merges` (per
    step the receiving and the absorbed cluster's lowest object, from 0)."""
    n = len(merges) + 1
    first_step = np.full(n, n, dtype=np.int64)
    steps = np.arange(n - 1)
    np.minimum.at(first_step, merges[:, 0], steps)
    np.minimum.at(first_step, merges[:, 1], steps)
    lone: np.ndarray = (first_step[merges[:, 0]] == steps) & (first_step[merges[:, 1]] == steps)
    return lone


def full_heights(merges: np.ndarray, method: int, distances: Distances,
                 companion: Any = None) -> np.ndarray:
    """The height of every merge, (n - 1,) doubles, by the definition of
    `method` (0 to 4) over `distances` (RowDistances, MatrixDistances or
    CondensedDistances). `merges` holds per step the lowest objects of the
    receiving and the absorbed cluster, from 1, as the schedule file does.
    Given the companion library, the heights of single and complete linkage
    and average between groups over given distances are computed there, on
    several threads, with the same result."""
    merges = np.asarray(merges, dtype=np.int64).reshape(-1, 2)
    n = len(merges) + 1
    if companion is not None and method in COMPILED_METHODS and n >= 2:
        compiled: Optional[np.ndarray] = _compiled_heights(merges, method, distances, companion)
        if compiled is not None:
            return compiled
    merges = merges - 1
    heights: np.ndarray = np.empty(n - 1, dtype=np.float64)
    if n < 2:
        return heights
    order, position_of = joining_order(merges, n)
    arranged = distances.arranged(order)
    receiving, absorbed = position_of[merges[:, 0]], position_of[merges[:, 1]]
    # A merge of two objects that are still alone: its height comes from
    # their one distance, all such merges at once.
    lone = lone_merges(merges)
    lone_distances = arranged.pairs(receiving[lone], absorbed[lone])
    for keep, gone in zip(receiving[lone].tolist(), absorbed[lone].tolist()):
        arranged.merged(keep, gone)
    heights[lone] = lone_distances / 2.0 if method == 4 else lone_distances
    # Each cluster by the position of its lowest object, where its run
    # starts: its size, and its within-sum for methods 2 and 4.
    size = np.ones(n, dtype=np.int64)
    size[receiving[lone]] = 2
    within = np.zeros(n, dtype=np.float64)
    within[receiving[lone]] = lone_distances
    for step in np.flatnonzero(~lone).tolist():
        keep, gone = int(receiving[step]), int(absorbed[step])
        size_a, size_b = int(size[keep]), int(size[gone])
        cross = _cross(arranged, slice(keep, keep + size_a), slice(gone, gone + size_b), method)
        if method in (0, 1):
            heights[step] = cross
        elif method == 3:
            heights[step] = cross / (size_a * size_b)
        else:
            total = within[keep] + within[gone] + cross
            within[keep] = total
            merged = size_a + size_b
            heights[step] = (total + total) / (merged * (merged - 1)) if method == 2 else total / merged
        size[keep] = size_a + size_b
        arranged.merged(keep, gone)
    return heights

"""Merge heights at full double precision.

The schedule file gives each merge distance with six decimals. Here each
height is computed again from the merges and the objects' distances, by the
definition of the method, for the two clusters that each merge joins:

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
bounded size: no table of all distances is formed for rows.
"""

import numpy as np

# The measures that count present (non-zero) values: simple matching and
# Russell-Rao.
PRESENCE_MEASURES = (2, 3)

# Distances in one block of work.
BLOCK_ELEMENTS = 1 << 20

# Up to this many pairs, the distances of rows are formed over all columns
# at once; beyond, column after column.
SMALL_BLOCK = 64


class RowDistances:
    """Distances between rows of an (n, p) array under a measure code 0 to 3."""

    def __init__(self, rows, measure):
        self.rows = np.ascontiguousarray(rows, dtype=np.float64)
        self.columns = np.ascontiguousarray(self.rows.T)
        self.measure = measure
        if measure in PRESENCE_MEASURES:
            self.present = (self.rows != 0.0).astype(np.float64)

    def pairs(self, first, second):
        """Distances of the object pairs (first[i], second[i]), 0-based."""
        if self.measure in PRESENCE_MEASURES:
            shared, absent = self._presence_counts(self.present[first], self.present[second], pairwise=True)
            return self._from_counts(shared, absent)
        total = np.zeros(len(first))
        for column in self.columns:
            difference = column[first] - column[second]
            difference *= difference
            total += difference
        return np.sqrt(total) if self.measure == 0 else total

    def block(self, first, second):
        """The (len(first), len(second)) distances, row i of `first` against
        every object of `second`."""
        if self.measure in PRESENCE_MEASURES:
            shared, absent = self._presence_counts(self.present[first], self.present[second], pairwise=False)
            return self._from_counts(shared, absent)
        if len(first) * len(second) <= SMALL_BLOCK:
            # Few pairs: all columns at once, one running sum per pair.
            squares = self.rows[first][:, None, :] - self.rows[second][None, :, :]
            squares *= squares
            total = np.cumsum(squares, axis=2)[:, :, -1]
        else:
            # Many pairs: column after column over all of them.
            total = np.zeros((len(first), len(second)))
            difference = np.empty_like(total)
            for column in self.columns:
                np.subtract.outer(column[first], column[second], out=difference)
                difference *= difference
                total += difference
        return np.sqrt(total) if self.measure == 0 else total

    def rows_per_block(self, other_count):
        return max(1, BLOCK_ELEMENTS // max(1, other_count))

    @staticmethod
    def _presence_counts(present_a, present_b, pairwise):
        """Columns where both are present, and where neither is: whole
        numbers, exact in doubles."""
        if pairwise:
            shared = np.einsum("ij,ij->i", present_a, present_b)
            absent = np.einsum("ij,ij->i", 1.0 - present_a, 1.0 - present_b)
        else:
            shared = present_a @ present_b.T
            absent = (1.0 - present_a) @ (1.0 - present_b).T
        return shared, absent

    def _from_counts(self, shared, absent):
        columns = float(self.rows.shape[1])
        if self.measure == 2:  # 1 - simple matching: 1 - (a + d) / (a + b + c + d)
            return 1.0 - (shared + absent) / columns
        return 1.0 - shared / columns  # 1 - Russell-Rao: 1 - a / (a + b + c + d)


class MatrixDistances:
    """Distances read below the diagonal of an (n, n) matrix: d(a, b) for
    a < b is row b, column a; 1 minus it for a similarity matrix."""

    def __init__(self, matrix, similarity):
        self.matrix = matrix
        self.similarity = similarity

    def _values(self, rows, columns):
        values = self.matrix[rows, columns]
        return 1.0 - values if self.similarity else values

    def pairs(self, first, second):
        return self._values(np.maximum(first, second), np.minimum(first, second))

    def block(self, first, second):
        a, b = first[:, None], second[None, :]
        return self._values(np.maximum(a, b), np.minimum(a, b))

    def rows_per_block(self, other_count):
        return max(1, BLOCK_ELEMENTS // max(1, other_count))


class CondensedDistances:
    """Distances in scipy's condensed order: d(i, j), i < j (from 0), at
    n i - i (i + 1) / 2 + j - i - 1, that is at start[i] + j."""

    def __init__(self, vector, n):
        self.vector = vector
        low = np.arange(n, dtype=np.int64)
        self.start = n * low - low * (low + 1) // 2 - low - 1

    def _at(self, low, high):
        return self.vector[self.start[low] + high]

    def pairs(self, first, second):
        return self._at(np.minimum(first, second), np.maximum(first, second))

    def block(self, first, second):
        a, b = first[:, None], second[None, :]
        return self._at(np.minimum(a, b), np.maximum(a, b))

    def rows_per_block(self, other_count):
        return max(1, BLOCK_ELEMENTS // max(1, other_count))


def _running_sum(total, values):
    """total + values[0] + values[1] + ..., one addition after another."""
    flat = np.array(values, dtype=np.float64).ravel()
    if flat.size == 0:
        return total
    flat[0] += total
    return float(np.cumsum(flat)[-1])


def _cross(distances, first, second, method):
    """The criterion's cross part of clusters `first` and `second` (members
    0-based, in joining order): the smallest or largest distance, the
    running cross sum in the library's order, or an accurate cross sum."""
    step = distances.rows_per_block(len(second))
    result = None
    for start in range(0, len(first), step):
        block = distances.block(first[start:start + step], second)
        if method == 0:
            part = float(block.min())
            result = part if result is None else min(result, part)
        elif method == 1:
            part = float(block.max())
            result = part if result is None else max(result, part)
        elif method == 3:
            result = _running_sum(0.0 if result is None else result, block)
        else:
            part = float(np.sum(block))
            result = part if result is None else result + part
    return result


def full_heights(merges, method, distances):
    """The height of every merge, (n - 1,) doubles, by the definition of
    `method` (0 to 4) over `distances` (RowDistances, MatrixDistances or
    CondensedDistances). `merges` holds per step the lowest objects of the
    receiving and the absorbed cluster, from 1, as the schedule file does."""
    merges = np.asarray(merges, dtype=np.int64).reshape(-1, 2)
    n = len(merges) + 1
    heights = np.empty(n - 1, dtype=np.float64)
    if n < 2:
        return heights
    receiving, absorbed = merges[:, 0] - 1, merges[:, 1] - 1
    # A merge of two objects that are still alone: its height comes from
    # their one distance, all such merges at once.
    first_step = np.full(n, n, dtype=np.int64)
    steps = np.arange(n - 1)
    np.minimum.at(first_step, receiving, steps)
    np.minimum.at(first_step, absorbed, steps)
    lone = (first_step[receiving] == steps) & (first_step[absorbed] == steps)
    lone_distances = distances.pairs(receiving[lone], absorbed[lone])
    heights[lone] = lone_distances / 2.0 if method == 4 else lone_distances
    # Members in joining order (None: the object alone), and within-sums,
    # by each cluster's lowest object. A lone merge's cluster is known
    # before the loop: its two objects merge nowhere earlier.
    members = [None] * n
    within = np.zeros(n, dtype=np.float64)
    for keep, gone in zip(receiving[lone].tolist(), absorbed[lone].tolist()):
        members[keep] = np.array([keep, gone])
    within[receiving[lone]] = lone_distances
    for step in np.flatnonzero(~lone).tolist():
        keep, gone = int(receiving[step]), int(absorbed[step])
        first = members[keep] if members[keep] is not None else np.array([keep])
        second = members[gone] if members[gone] is not None else np.array([gone])
        cross = _cross(distances, first, second, method)
        size_a, size_b = len(first), len(second)
        if method in (0, 1):
            heights[step] = cross
        elif method == 3:
            heights[step] = cross / (size_a * size_b)
        else:
            total = within[keep] + within[gone] + cross
            within[keep] = total
            merged = size_a + size_b
            heights[step] = (total + total) / (merged * (merged - 1)) if method == 2 else total / merged
        members[keep] = np.concatenate((first, second))
        members[gone] = None
    return heights

"""Distances of rows that overflow a double are refused before the job runs.

The Euclidean and squared Euclidean distances of finite rows can still be
infinite: a difference, its square or their sum may exceed the largest
double. The library would cluster such distances as infinite ones and give a
tree that says nothing; scipy refuses them, and so does the package.

A bound from each column's range proves most data safe at the cost of one
pass: no two rows differ in column k by more than its range r_k, so no
distance's sum exceeds the sum of the r_k squared. Only data that the bound
does not clear (values beyond about 1e153) is measured pair by pair, in the
library's order (column after column, one running sum per pair), to find a
pair whose distance is infinite.
"""

import numpy as np

# The measures whose distances are sums of squares: Euclidean and squared
# Euclidean. The matching measures are shares, always finite.
SQUARED_MEASURES = (0, 1)

# Pairs measured at a time when the bound does not clear the data.
BLOCK_PAIRS = 1 << 20

# Half the columns' ranges squared and summed stays below this: the full
# sum (four times as much, rounding included) stays finite.
SAFE_HALF_SQUARES = float(np.finfo(np.float64).max) / 8.0


def check_finite_distances(rows: np.ndarray, measure: int, measure_title: str) -> None:
    """ValueError naming `data` when the distance of two of the finite
    `rows` under `measure` (a code 0 to 3) is not finite."""
    if measure not in SQUARED_MEASURES or len(rows) < 2:
        return
    # Halved first, so that the range itself cannot overflow.
    half_ranges = rows.max(axis=0) * 0.5 - rows.min(axis=0) * 0.5
    with np.errstate(over="ignore"):
        bound = float(np.dot(half_ranges, half_ranges))
    if bound <= SAFE_HALF_SQUARES:
        return
    pair = _first_infinite_pair(rows)
    if pair is not None:
        raise ValueError(f"data: the {measure_title} distance of rows {pair[0]} and {pair[1]} is not finite (it "
                         f"exceeds the largest double); every distance must be a finite number")


def _first_infinite_pair(rows: np.ndarray) -> "tuple[int, int] | None":
    """The first pair (a, b), a < b, in the order of the rows, whose sum of
    squared differences overflows, or None."""
    n = len(rows)
    columns = np.ascontiguousarray(rows.T)
    step = max(1, BLOCK_PAIRS // n)
    with np.errstate(over="ignore", invalid="ignore"):
        for start in range(0, n - 1, step):
            stop = min(n - 1, start + step)
            total = np.zeros((stop - start, n))
            difference = np.empty_like(total)
            for column in columns:
                np.subtract.outer(column[start:stop], column, out=difference)
                difference *= difference
                total += difference
            # Only the pairs (a, b) with a < b count.
            total[np.tril(np.ones(total.shape, dtype=bool), start)] = 0.0
            infinite = np.argwhere(~np.isfinite(total))
            if len(infinite):
                a, b = infinite[0]
                return start + int(a), int(b)
    return None

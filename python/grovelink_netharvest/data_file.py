"""grovelink's data file: written from the caller's numbers, and read back
for a job that has already run.

Every value is written as the shortest decimal text that reads back as the
same double, the text the library's reading turns into exactly that double,
so the job that runs is the job of the caller's numbers. The companion
library (python/companion) writes it with std::to_chars on several threads;
without it (a Windows build, or a library copied on its own) Python writes
the same numbers with repr, more slowly.

Of a matrix the library reads only the part below the diagonal; that part is
written, and the diagonal and everything above it as 0, which the library
reads and passes over. Condensed distances are written the same way, as the
part below the diagonal of the matrix they condense.
"""

from __future__ import annotations

import os
from typing import Any, Optional, Tuple

import numpy as np
import numpy.typing as npt

from .aliases import PathArgument

from .library import encode_path

# The companion's layouts (companion.h), of the data file it writes and of
# the numbers a run in memory takes: rows as they stand, the part below the
# diagonal of a square matrix, condensed distances as that part.
LAYOUTS = {"rows": 0, "distance_matrix": 1, "similarity_matrix": 1, "condensed_distances": 2}

# A Ctrl-Z byte ends a data file, as Windows text mode reads it.
END_OF_FILE_MARK = b"\x1a"


def condensed_index(n: int, low: Any, high: Any) -> Any:
    """Position of the distance of objects low < high (from 0) in scipy's
    condensed order."""
    return n * low - low * (low + 1) // 2 + high - low - 1


def _companion_arguments(kind: str, array: npt.NDArray[np.float64],
                         n: int) -> Tuple[npt.NDArray[np.float64], int, int, int]:
    values = np.ascontiguousarray(array, dtype=np.float64)
    rows, columns = array.shape if kind == "rows" else (n, n)
    return values, LAYOUTS[kind], rows, columns


def write_data_file(path: PathArgument, kind: str, array: npt.NDArray[np.float64], n: int,
                    companion: Optional[Any]) -> None:
    """Writes `array` (as `kind` holds it) to `path` as the data file of a job
    of n objects. OSError when the file cannot be written."""
    # Opened here first, so that a folder that cannot be written is
    # reported with the system's own reason.
    with open(path, "wb"):
        pass
    if companion is not None:
        values, layout, rows, columns = _companion_arguments(kind, array, n)
        status = companion.write_data(encode_path(path), values.ctypes.data, layout, rows, columns)
        if status == 3:
            raise MemoryError(f"writing the data file {path}: out of memory")
        if status != 0:
            raise OSError(f"writing the data file {path} failed (status {status})")
        return
    with open(path, "w", encoding="ascii", newline="\n") as data:
        if kind == "rows":
            for row in array.tolist():
                data.write(" ".join(map(repr, row)) + "\n")
            return
        for row in range(n):
            if kind == "condensed_distances":
                lower = array[condensed_index(n, np.arange(row), row)] if row else array[:0]
            else:
                lower = array[row, :row]
            data.write(" ".join([repr(value) for value in lower.tolist()] + ["0"] * (n - row)) + "\n")


def read_data_numbers(path: PathArgument, count: int) -> npt.NDArray[np.float64]:
    """The first `count` numbers of a data file that a job has read, as
    doubles; ValueError naming the file when it holds fewer, or a token that
    is not a number."""
    with open(path, "rb") as data:
        text = data.read()
    text = text.split(END_OF_FILE_MARK, 1)[0]
    tokens = text.split(maxsplit=count)[:count]
    if len(tokens) < count:
        raise ValueError(f"{os.fspath(path)}: holds {len(tokens)} numbers, the job {count}")
    try:
        return np.array([float(token) for token in tokens], dtype=np.float64)
    except ValueError as error:
        raise ValueError(f"{os.fspath(path)}: {error}") from None

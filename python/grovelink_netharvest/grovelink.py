"""grovelink from Python: hierarchical cluster analysis of numpy arrays.

cluster() checks its arguments and runs the job in the companion library on
the caller's numbers in memory, as main1 runs it, taking the results as
arrays into a ClusterResult, with each merge's height at full precision
(the run's own exact merge values, or computed from the caller's numbers by
heights.py); with folder= the job's files are written there too. Without
the companion library it writes the data file and the metafile into a
folder, calls main1 and reads the four result files back. read_job() reads
the results of a job that has already run.
"""

from __future__ import annotations

import ctypes
import math
import os
import warnings
from typing import Any, Callable, Dict, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from .aliases import FloatArray, IntArray, PathArgument
from .data_file import LAYOUTS, read_data_numbers, write_data_file
from .finite_distances import check_finite_distances
from .folder_lock import folder_in_use
from .heights import CondensedDistances, MatrixDistances, RowDistances, full_heights, lone_merges
from .library import (Companion, CompanionResults, Main1Failed, call_main1, check_integer, companion_for,
                      companion_runs_jobs, find_library, load_main1, path_line, read_metafile_lines,
                      read_result_lines, remove_folder, run_interruptibly, scratch_folder, write_metafile)
from .progress import ProgressArgument, ProgressReport, check_progress

# One read of a grovelink metafile line holds 259 characters, its line end
# included.
LONGEST_PATH = 258

# The metafile's counts are 32-bit integers.
LARGEST_COUNT = 2 ** 31 - 1

# Method codes by name, with what each criterion computes for clusters A, B.
METHODS = {
    "single": 0,  # the smallest distance between a member of A and one of B
    "complete": 1,  # the largest distance between a member of A and one of B
    "average_within_groups": 2,  # mean distance over all pairs of members of A and B together
    "average_between_groups": 3,  # mean distance between the members of A and those of B
    "merged_cluster_dispersion": 4,  # sum of distances over all pairs in A and B together, over |A| + |B|
}
METHOD_TITLES = ["single linkage", "complete linkage", "average within groups", "average between groups",
                 "merged-cluster dispersion"]
# "average" is the name scipy and most texts give to the mean distance
# between the members of the two clusters.
METHOD_ALIASES = {"average": 3}

# Measure codes (distances between raw data rows) by name.
MEASURES = {
    "euclidean": 0,
    "squared_euclidean": 1,
    "simple_matching": 2,  # share of columns where exactly one of the two rows is non-zero
    "russell_rao": 3,  # share of columns where not both rows are non-zero
}
MEASURE_TITLES = ["Euclidean", "squared Euclidean", "simple matching", "Russell-Rao"]
# scipy's spellings.
MEASURE_ALIASES = {"sqeuclidean": 1, "russellrao": 3}

# What the data holds. A condensed distance vector is written to the data
# file as a distance matrix.
INPUT_KINDS = {"rows": 0, "similarity_matrix": 1, "distance_matrix": 2, "condensed_distances": 2}
INPUT_TITLES = {0: "rows", 1: "similarity matrix", 2: "distance matrix"}

# Leaves of the dendrogram when top_count is not given: every object up to
# this many objects, else this many top-level clusters.
DEFAULT_LEAF_COUNT = 30


def _code_of(value: Any, argument: str, names: Mapping[str, int], aliases: Mapping[str, int],
             codes: range) -> int:
    """The code of a name or code, or an error naming `argument` and the
    accepted values."""
    if isinstance(value, str):
        key = value.strip().lower().replace("-", "_").replace(" ", "_")
        if key in names:
            return names[key]
        if key in aliases:
            return aliases[key]
        raise ValueError(f"{argument}: unknown name {value!r}; use one of {', '.join(names)}"
                         f" (or {', '.join(aliases)}), or a code {codes[0]} to {codes[-1]}")
    if isinstance(value, bool) or not hasattr(value, "__index__"):
        raise TypeError(f"{argument} must be a name or an integer code, not {type(value).__name__} {value!r}")
    code = int(value.__index__())
    if code not in codes:
        raise ValueError(f"{argument}: code {code} is not one of {codes[0]} to {codes[-1]}")
    return code


def method_code(method: Union[str, int]) -> int:
    """0 to 4 for a method's name (see METHODS) or code."""
    return _code_of(method, "method", METHODS, METHOD_ALIASES, range(5))


def measure_code(measure: Union[str, int], argument: str = "measure") -> int:
    """0 to 3 for a measure's name (see MEASURES) or code; `argument` is the
    name the caller gave it (measure, or scipy's metric)."""
    if callable(measure):
        raise TypeError(f"{argument}: a function cannot be given; the library measures rows with its own "
                        f"four measures. Compute the distances yourself, for example "
                        f"scipy.spatial.distance.pdist(rows, {argument}), and cluster those")
    return _code_of(measure, argument, MEASURES, MEASURE_ALIASES, range(4))


def _input_kind_name(input_kind: Union[str, int, None], dimensions: int) -> str:
    if input_kind is None:
        return "condensed_distances" if dimensions == 1 else "rows"
    if isinstance(input_kind, str):
        key = input_kind.strip().lower().replace("-", "_").replace(" ", "_")
        if key not in INPUT_KINDS:
            raise ValueError(f"input_kind: unknown name {input_kind!r}; use one of {', '.join(INPUT_KINDS)}")
        return key
    code = _code_of(input_kind, "input_kind", {}, {}, range(3))
    return ["rows", "similarity_matrix", "distance_matrix"][code]


class ClusterWarning(UserWarning):
    """The data may not be what it is taken for (as scipy's ClusterWarning)."""


def _column_labels(data: Any) -> Optional[List[Any]]:
    """The column labels of a table that has them (a pandas DataFrame), else None."""
    columns = getattr(data, "columns", None)
    if columns is None or not hasattr(data, "dtypes"):
        return None
    return list(columns)


def _not_a_number(array: npt.NDArray[Any], labels: Optional[List[Any]]) -> str:
    """Where the first value stands that is not a real number, in words, for
    an array of objects or text."""
    table = array.reshape(len(array), -1) if array.ndim >= 2 else array.reshape(-1, 1)
    for column in range(table.shape[1]):
        for row, value in enumerate(table[:, column].tolist()):
            try:
                if isinstance(value, (str, bytes)):
                    raise TypeError
                complex_value = complex(value)
                if complex_value.imag != 0:
                    raise TypeError
                float(value)
            except (TypeError, ValueError):
                shown = f"{value!r} ({type(value).__name__})"
                if labels is not None:
                    return f"data: column {labels[column]!r} holds {shown} in row {row}; every value must be a number"
                if array.ndim == 1:
                    return f"data: {shown} at position {row}; every value must be a number"
                return f"data: {shown} at row {row}, column {column}; every value must be a number"
    return "data must hold real numbers only"


def _is_sparse(data: Any) -> bool:
    """A scipy sparse matrix or array, known without importing scipy."""
    return type(data).__module__.startswith("scipy.sparse") and hasattr(data, "toarray")


def _as_number_array(data: Any) -> npt.NDArray[np.float64]:
    """`data` as a float64 array, with errors that say what is wrong with it."""
    if isinstance(data, (str, bytes, bytearray)):
        raise TypeError(f"data must be an array or a sequence of numbers, not {type(data).__name__}")
    if _is_sparse(data):
        raise TypeError(f"data: a sparse matrix ({type(data).__name__}) is not taken: the library reads every "
                        f"value, so pass data.toarray(); for distances, as the library reads them, a dense "
                        f"matrix or scipy's condensed vector")
    if isinstance(data, memoryview):
        # A buffer is an array already: numpy reads it as it stands, in any
        # number of dimensions.
        try:
            data = np.asarray(data)
        except (TypeError, ValueError, NotImplementedError) as error:
            raise TypeError(f"data: a memoryview of format {data.format!r} cannot be read as numbers: "
                            f"{error}") from None
    labels = _column_labels(data)
    if not isinstance(data, np.ndarray) and labels is None:
        if not hasattr(data, "__len__"):
            raise TypeError(f"data must be an array or a sequence of numbers, not {type(data).__name__}")
        rows = list(data)
        lengths = {len(row) if hasattr(row, "__len__") and not isinstance(row, (str, bytes)) else None
                   for row in rows}
        if len(lengths) > 1:
            if None in lengths:
                raise ValueError("data: mixes rows (sequences) and single numbers")
            known = [length for length in lengths if length is not None]
            index = next(i for i, row in enumerate(rows) if len(row) != len(rows[0]))
            raise ValueError(f"data: ragged rows: row 0 has {len(rows[0])} values, row {index} has "
                             f"{len(rows[index])} (lengths {min(known)} to {max(known)})")
    try:
        array = np.asarray(data)
    except ValueError as error:
        raise ValueError(f"data: ragged or nested too deep: {error}") from None
    if array.dtype.kind == "c":
        raise TypeError("data must hold real numbers, not complex ones")
    if array.dtype == object or array.dtype.kind in "USV":
        raise TypeError(_not_a_number(array, labels))
    # No copy of an array that holds doubles already: a matrix of 5,000
    # objects is 200 MB.
    return array.astype(np.float64, copy=False)


def _first_bad_value(array: npt.NDArray[np.float64]) -> str:
    """Where the first NaN or infinite value stands, in words."""
    position = tuple(int(i) for i in np.argwhere(~np.isfinite(array))[0])
    where = f"row {position[0]}, column {position[1]}" if len(position) == 2 else f"position {position[0]}"
    return f"data: {array[position]} at {where}; every value must be a finite number"


def _condensed_object_count(length: int) -> Optional[int]:
    """n for a condensed vector of n(n - 1)/2 distances, or None."""
    n = (1 + math.isqrt(1 + 8 * length)) // 2
    return n if n * (n - 1) // 2 == length else None


def _looks_like_distances(array: npt.NDArray[np.float64]) -> bool:
    """A square, symmetric, non-negative matrix with a zero diagonal: what
    scipy's linkage warns about when it is given as observations."""
    return (array.shape[0] == array.shape[1] and array.shape[0] > 1 and np.allclose(np.diag(array), 0.0)
            and bool(np.all(array >= 0.0)) and np.allclose(array, array.T))


def _check_symmetric(array: npt.NDArray[np.float64], kind: str) -> bool:
    """A matrix whose two triangles differ is refused: the library reads the
    part below the diagonal only, so the other part would be lost unseen.
    True when the two triangles hold the same bits, so that either gives the
    library's distances; False when they are equal in value only (a zero of
    the other sign)."""
    if _symmetric_bits(array):
        return True
    if np.array_equal(array, array.T):
        return False
    name = kind.replace("_", " ")
    reads = ("the library reads only the part below the diagonal (row b, column a for objects a < b), "
             "so the part above it would be passed over")
    below = np.tril(array, -1)
    if not below.any():
        raise ValueError(f"data: only the part above the diagonal of the {name} holds values; {reads}. "
                         f"Pass data.T (its transpose), or triangle='lower' to cluster the part below the "
                         f"diagonal as it stands")
    rows, columns = np.nonzero(below != np.triu(array, 1).T)
    b, a = int(rows[0]), int(columns[0])
    raise ValueError(f"data: the {name} is not symmetric: row {b}, column {a} holds {array[b, a]!r} but row {a}, "
                     f"column {b} holds {array[a, b]!r}; {reads}. Pass triangle='lower' to cluster the part "
                     f"below the diagonal as it stands")


# Rows of a square matrix compared with its columns at a time.
SYMMETRY_BAND = 128


def _symmetric_bits(array: npt.NDArray[np.float64]) -> bool:
    """Whether a square float64 matrix holds the same bits on both sides of
    its diagonal. Compared a band of rows against the same band of columns at
    a time, which reads the matrix in runs that stay in the cache, where
    comparing it with its transpose whole reads one side a column at a
    time."""
    bits = array.view(np.uint64)
    for start in range(0, len(bits), SYMMETRY_BAND):
        stop = min(len(bits), start + SYMMETRY_BAND)
        if not np.array_equal(bits[start:stop, :stop], bits[:stop, start:stop].T):
            return False
    return True


def _prepared_data(data: Any, input_kind: Union[str, int, None],
                   triangle: Optional[str]) -> Tuple[str, npt.NDArray[np.float64], int, bool]:
    """(kind name, array as the library's input is formed from it, n, and
    for a matrix whether its two triangles hold the same bits) after every
    check."""
    array = _as_number_array(data)
    if array.size == 0 and array.ndim <= 2 and (array.ndim < 2 or array.shape[1] != 0):
        raise ValueError(f"data: empty (shape {array.shape}); clustering needs at least two objects")
    kind = _input_kind_name(input_kind, array.ndim)
    if triangle not in (None, "lower"):
        raise ValueError(f"triangle: {triangle!r} is not 'lower' or None")
    if triangle is not None and kind not in ("distance_matrix", "similarity_matrix"):
        raise ValueError(f"triangle: applies to a distance or similarity matrix, not to {kind.replace('_', ' ')}")
    if kind == "condensed_distances":
        if array.ndim != 1:
            raise ValueError(f"data: condensed distances are a 1-D vector, as scipy's pdist returns; "
                             f"got shape {array.shape}")
        n = _condensed_object_count(array.size)
        if n is None:
            raise ValueError(f"data: {array.size} condensed distances is not n(n - 1)/2 for any n")
    elif array.ndim != 2:
        hint = " (a 1-D vector is read as condensed distances; one variable per object is shape (n, 1))" \
            if array.ndim == 1 and kind == "rows" else ""
        raise ValueError(f"data: {kind.replace('_', ' ')} must be a 2-D array, got shape {array.shape}{hint}")
    elif kind == "rows":
        n = array.shape[0]
        if array.shape[1] == 0:
            raise ValueError("data: the rows hold no values (shape (n, 0))")
        if array.shape[1] > LARGEST_COUNT:
            raise ValueError(f"data: {array.shape[1]} columns; a metafile holds at most {LARGEST_COUNT}")
    else:
        n = array.shape[0]
        if array.shape[0] != array.shape[1]:
            raise ValueError(f"data: a {kind.replace('_', ' ')} must be square, got shape {array.shape}")
    if n < 2:
        raise ValueError(f"data: clustering needs at least two objects, got {n}")
    if n > LARGEST_COUNT:
        raise ValueError(f"data: {n} objects; a metafile holds at most {LARGEST_COUNT}")
    if not np.all(np.isfinite(array)):
        raise ValueError(_first_bad_value(array))
    same_triangles = False
    if kind in ("distance_matrix", "similarity_matrix") and triangle is None:
        same_triangles = _check_symmetric(array, kind)
    if kind == "rows" and input_kind is None and _looks_like_distances(array):
        warnings.warn(ClusterWarning(
            f"data: a square, symmetric, non-negative matrix with a zero diagonal looks like a distance matrix, "
            f"but it is clustered as rows (one object's {n} variables per row); pass "
            f"input_kind='distance_matrix' to cluster it as distances, or input_kind='rows' to say that rows "
            f"are meant"), stacklevel=3)
    return kind, array, n, same_triangles


def _distances_of(kind: str, array: npt.NDArray[np.float64], n: int, measure: int,
                  same_triangles: bool = False) -> Any:
    """The objects' distances as the library forms them from its input;
    `same_triangles` tells that a matrix's two triangles hold the same bits."""
    if kind == "rows":
        return RowDistances(array, measure)
    if kind == "condensed_distances":
        return CondensedDistances(array, n)
    return MatrixDistances(array, similarity=kind == "similarity_matrix", same_triangles=same_triangles)


def _check_plan(companion: Optional[Companion], settings: List[int], n: int) -> None:
    """Asks grovelink's own planning rules (through the companion library)
    whether main1 would take the job, before its data file is written."""
    if companion is None:
        return
    values = (ctypes.c_int32 * 7)(*settings)
    largest_indexed = ctypes.c_int64()
    status = companion.plan(values, 0, ctypes.byref(largest_indexed))
    if status == 0:
        return
    method = METHOD_TITLES[settings[4]]
    beyond_any_memory = status == 2 and companion.plan(values, 2 ** 64 - 1, ctypes.byref(largest_indexed)) != 0
    if beyond_any_memory and n > largest_indexed.value:
        raise ValueError(f"data: {n} objects; grovelink holds a table of the distances of at most "
                         f"{largest_indexed.value} objects, which every job needs but single linkage on rows "
                         f"(method 0 with rows as input), which takes any number")
    if status == 2 and not beyond_any_memory:
        raise MemoryError(f"data: grovelink would refuse this job of {n} objects ({method}): it needs more "
                          f"memory than the machine has available now")
    raise ValueError(f"data: grovelink would refuse this job of {n} objects ({method}) for its size")


def _checked_job(data: Any, method: Union[str, int], measure: Union[str, int, None],
                 metric: Union[str, int, None], cluster_count: Optional[int], top_count: Optional[int],
                 input_kind: Union[str, int, None],
                 triangle: Optional[str]) -> Tuple[str, npt.NDArray[np.float64], int, bool, List[int]]:
    """cluster()'s arguments checked: the input's kind, the array, the
    object count, whether a matrix's two triangles hold the same bits, and
    the seven settings of metafile lines 6 to 12."""
    if metric is not None and measure is not None:
        raise TypeError("measure and metric name the same setting (metric is scipy's name); give one of them")
    measure_argument = "measure" if metric is None else "metric"
    measure = measure if metric is None else metric
    method = method_code(method)
    kind, array, n, same_triangles = _prepared_data(data, input_kind, triangle)
    if kind == "rows":
        measure = measure_code("euclidean" if measure is None else measure, measure_argument)
    elif measure is not None:
        raise ValueError(f"{measure_argument}: applies to rows only; {kind.replace('_', ' ')} already hold "
                         f"distances")
    else:
        measure = 0
    cluster_count = check_integer(min(2, n - 1) if cluster_count is None else cluster_count, "cluster_count",
                                  1, n - 1)
    if top_count is None:
        top_count = n if n <= DEFAULT_LEAF_COUNT else max(DEFAULT_LEAF_COUNT, cluster_count)
    top_count = check_integer(top_count, "top_count", 1, n)
    settings = [INPUT_KINDS[kind], n, n if kind == "condensed_distances" else array.shape[1], measure, method,
                cluster_count, top_count]
    return kind, array, n, same_triangles, settings


def cluster(data: Any, method: Union[str, int] = "average_between_groups", measure: Union[str, int, None] = None,
            cluster_count: Optional[int] = None, top_count: Optional[int] = None, *,
            metric: Union[str, int, None] = None, input_kind: Union[str, int, None] = None,
            triangle: Optional[str] = None, library: Optional[PathArgument] = None,
            folder: Optional[PathArgument] = None, progress: ProgressArgument = False) -> ClusterResult:
    """Clusters the objects of `data` with grovelink and returns a ClusterResult.

    data: a numpy array, a pandas DataFrame or a sequence of sequences of
      numbers, every value finite, at least two objects. What it holds is
      `input_kind`:
      "rows" (the default for 2-D data): one row of variables per object;
      "distance_matrix" or "similarity_matrix": a square symmetric matrix
        (the library reads the part below the diagonal: row b, column a for
        objects a < b);
      "condensed_distances" (the default for 1-D data): the n(n - 1)/2
        distances in the order of scipy.spatial.distance.pdist.
      The codes 0, 1, 2 of the metafile are accepted too. A square
      symmetric matrix with a zero diagonal given without input_kind is
      clustered as rows, with a ClusterWarning, as scipy's linkage warns.
    method: "single", "complete", "average_within_groups",
      "average_between_groups" (also "average", as in scipy), or
      "merged_cluster_dispersion"; or the code 0 to 4.
    measure (or metric, scipy's name for it): for rows only: "euclidean"
      (the default), "squared_euclidean", "simple_matching" or
      "russell_rao" (scipy's "sqeuclidean" and "russellrao" too); or the
      code 0 to 3.
    cluster_count: the number of clusters of `membership`, 1 to n - 1;
      2 by default (1 for two objects).
      cut(k) gives any other number without running again.
    top_count: the number of top-level clusters, the leaves of `dendrogram`,
      1 to n; by default every object up to 30 objects, else 30 top-level
      clusters (or cluster_count, when larger).
    triangle: "lower" to cluster a matrix by the part below its diagonal as
      it stands, whatever lies above it; by default a matrix whose two
      triangles differ is refused.
    library: the path of the built library; by default GROVELINK_LIBRARY,
      else the library installed with the package, else the checkout's build
      folders (see find_library).
    folder: where the job's files are written and left; by default a
      temporary folder that is removed again. One call at a time holds it
      (through its file job.lock): FolderInUse, a ValueError, while another
      call that is running holds it.
    progress: whether to report the progress of a call that runs longer
      than about 2 s: False (the default) reports nothing, True writes it to
      standard error (one line, rewritten, on a terminal), a function is
      called with (merges done, merges in all, seconds so far, an estimate
      of the seconds left or None) about ten times a second, and once more
      at the end. Only the companion library's runs of more than 1,000
      objects report progress; main1 reports none.

    Every argument is checked before the library runs: a wrong type raises
    TypeError, a wrong value ValueError, each naming the argument. A job
    that grovelink would refuse for its size is refused before its data is
    written (ValueError; MemoryError when the machine's available memory is
    what is short). Main1Failed when main1 returns -1 all the same. Ctrl-C
    interrupts the call at once (CallInterrupted, a KeyboardInterrupt);
    main1 then finishes in the background and its temporary folder is
    removed when it does.
    """
    kind, array, n, same_triangles, settings = _checked_job(data, method, measure, metric, cluster_count,
                                                            top_count, input_kind, triangle)
    if folder is not None and not os.path.isdir(folder):
        raise ValueError(f"folder: no such folder: {os.fspath(folder)!r}")
    progress = check_progress(progress)
    if kind == "rows":
        check_finite_distances(array, settings[3], MEASURE_TITLES[settings[3]])
    library_path = find_library("grovelink", library)
    main1 = load_main1(library_path, "grovelink")
    companion = companion_for(library_path)
    _check_plan(companion, settings, n)
    job = _Job(main1, companion, kind, array, n, settings, same_triangles, progress)
    in_memory = companion is not None and companion_runs_jobs(library_path)
    if folder is not None:
        with folder_in_use(folder):
            return job.run_in_memory(folder) if in_memory else job.run_in(folder)
    if in_memory:
        return job.run_in_memory(None)
    with scratch_folder("grovelink-") as scratch:
        return job.run_in(scratch, cleanup=lambda: remove_folder(scratch))


# The files of a job in the order of metafile lines 1 to 5.
FILE_NAMES = ("data.txt", "membership.txt", "schedule.txt", "dendrogram.txt", "top_clusters.txt")

# Up to this many objects a job runs in memory on the calling thread.
DIRECT_CALL_OBJECTS = 1000

# The methods whose merge values, exact as the run holds them, are the
# heights: the smallest or largest distance, and the cross sum over the
# product of the sizes taken in the library's order. The two methods that
# carry within-sums from merge to merge get heights computed again from the
# distances with accurate sums (heights.py).
RUN_HEIGHT_METHODS = (0, 1, 3)


class _Job:
    """One job of cluster(): the checked input, and how it runs."""

    def __init__(self, main1: Callable[[Any], int], companion: Optional[Companion], kind: str,
                 array: npt.NDArray[np.float64], n: int, settings: List[int], same_triangles: bool,
                 progress: ProgressArgument = False) -> None:
        self.main1 = main1
        self.companion = companion
        self.kind = kind
        self.array = array
        self.n = n
        self.settings = settings
        self.same_triangles = same_triangles
        self.progress = progress

    def _failed(self, status: int, folder: "Optional[str]") -> Main1Failed:
        where = f" in {folder}" if folder is not None else ""
        return Main1Failed(status, f"grovelink refused the job (main1 returned {status}): more objects than its "
                                   f"distance table holds (every method but single linkage on rows), more memory "
                                   f"than the machine has available now, or result files that cannot be "
                                   f"written{where}")

    def _write_job_files(self, folder: "str | os.PathLike[str]", write_data: bool) -> List[bytes]:
        """Writes the metafile (and, when asked, the data file) into
        `folder`; the metafile's five path lines."""
        paths = [os.path.join(folder, name) for name in FILE_NAMES]
        lines = [path_line(path, LONGEST_PATH, "folder") for path in paths]
        try:
            if write_data:
                write_data_file(paths[0], self.kind, self.array, self.n, self.companion)
            write_metafile(os.path.join(folder, "job.meta"), lines + self.settings)
        except OSError as error:
            reason = error.strerror or str(error)
            raise ValueError(f"folder: cannot write the job's files in {os.fspath(folder)!r}: {reason}") from None
        return lines

    def run_in_memory(self, folder: "Optional[str | os.PathLike[str]]") -> "ClusterResult":
        """Runs the job in the companion library on the numbers in memory
        and takes its results as arrays; with `folder`, the whole job is
        also written there (metafile, data file, the four result files, the
        latter byte for byte main1's)."""
        assert self.companion is not None
        result_paths = None
        if folder is not None:
            lines = self._write_job_files(folder, write_data=True)
            result_paths = (ctypes.c_char_p * 4)(*lines[1:])
        arrays = _ResultArrays(self.n, self.settings[6])
        values = np.ascontiguousarray(self.array, dtype=np.float64)
        settings = (ctypes.c_int32 * 7)(*self.settings)
        companion = self.companion

        def run() -> int:
            # The arrays, values and paths stay referenced by this call, so
            # that a call going on in the background after Ctrl-C still
            # writes into live memory.
            return int(companion.run(settings, values.ctypes.data, LAYOUTS[self.kind], result_paths,
                                     ctypes.byref(arrays.pointers)))

        # A small job takes milliseconds: it runs on the calling thread,
        # where a thread of its own would cost more than the job (Ctrl-C
        # then comes when it returns, a few milliseconds later).
        status = run() if self.n <= DIRECT_CALL_OBJECTS else self._run_reporting(run, arrays)
        if status == -2:
            raise ValueError(f"data: {self.kind.replace('_', ' ')} of {self.n} objects cannot be handed to the "
                             f"library")
        if status != 0:
            raise self._failed(status, None if folder is None else os.fspath(folder))
        result = arrays.result(self.settings)
        distances = _distances_of(self.kind, self.array, self.n, result.measure or 0, self.same_triangles)
        if result.method not in RUN_HEIGHT_METHODS:
            result.heights = full_heights(result.merges, result.method, distances)
        elif result.method == 3 and self.kind != "rows":
            # The run's mean of one distance is its sum from +0.0, which
            # turns a given -0.0 into +0.0; the height of a merge of two
            # lone objects is their distance as given.
            lone = np.flatnonzero(lone_merges(result.merges - 1))
            objects = result.merges[lone] - 1
            result.heights[lone] = distances.pairs(objects[:, 0], objects[:, 1])
        return result

    def _run_reporting(self, run: Callable[[], int], arrays: "_ResultArrays") -> int:
        """run() on a thread of its own (run_interruptibly), its progress
        reported as progress= asks while the caller waits."""
        if not self.progress:
            return run_interruptibly(run)
        pointers = arrays.pointers
        report = ProgressReport(self.progress, lambda: int(pointers.merges_done), self.n - 1,
                                "measuring distances" if self.kind == "rows" else "reading distances")
        try:
            status = run_interruptibly(run, waiting=report.step)
        except BaseException:
            report.abandoned()
            raise
        if status == 0:
            report.finished()
        else:
            report.abandoned()
        return status

    def run_in(self, folder: "str | os.PathLike[str]", cleanup: Optional[Callable[[], None]] = None) -> "ClusterResult":
        """Runs the job through main1 in `folder` (without the companion
        library): the caller's (the files stay), or a scratch folder of the
        package's own, which `cleanup` removes when main1 returns after an
        interrupt."""
        lines = self._write_job_files(folder, write_data=True)
        status = call_main1(self.main1, os.path.join(folder, "job.meta"), cleanup)
        if status != 0:
            raise self._failed(status, os.fspath(folder))
        result = _read_results([os.fsdecode(line) for line in lines[1:]], self.settings)
        result.heights = full_heights(result.merges, result.method,
                                      _distances_of(self.kind, self.array, self.n, result.measure or 0,
                                                    self.same_triangles))
        return result


class _ResultArrays:
    """The arrays a run in memory fills, and the ClusterResult they make."""

    def __init__(self, n: int, top_count: int) -> None:
        top = min(max(top_count, 0), n)
        self.merges = np.empty((n - 1, 2), dtype=np.int64)
        self.heights = np.empty(n - 1, dtype=np.float64)
        self.schedule_heights = np.empty(n - 1, dtype=np.float64)
        self.leaf_order = np.empty(top, dtype=np.int64)
        self.membership = np.empty(n, dtype=np.int64)
        self.top_members = np.empty(n, dtype=np.int64)
        self.top_starts = np.empty(top + 1, dtype=np.int64)
        self.dendrogram = np.empty((max(top - 1, 0), 4, 2), dtype=np.float64)
        self.pointers = CompanionResults(
            self.merges.ctypes.data, self.heights.ctypes.data, self.schedule_heights.ctypes.data,
            self.leaf_order.ctypes.data, self.membership.ctypes.data, self.top_members.ctypes.data,
            self.top_starts.ctypes.data, self.dendrogram.ctypes.data, 0, 0, 0, 0)

    def result(self, settings: List[int]) -> "ClusterResult":
        """The ClusterResult, as _read_results makes it from the result
        files, with the exact merge values as its heights."""
        filled = self.pointers
        starts = self.top_starts[:filled.top_cluster_count + 1].tolist()
        top_clusters = [self.top_members[start:stop] for start, stop in zip(starts, starts[1:])]
        result = _result_of(settings, self.merges, self.schedule_heights, self.leaf_order[:filled.leaf_count],
                            self.membership[:filled.membership_written], top_clusters, self.dendrogram)
        result.heights = self.heights
        return result


def read_job(metafile: PathArgument) -> ClusterResult:
    """The ClusterResult of a grovelink job that has run, from its metafile,
    its data file (for the heights at full precision) and its result files.
    Relative paths in the metafile are taken from the current folder, as the
    library took them."""
    lines = read_metafile_lines(metafile)
    if len(lines) < 12:
        raise ValueError(f"metafile: {metafile} holds {len(lines)} lines, a grovelink metafile twelve")
    settings = [_atoi(line) for line in lines[5:12]]
    input_kind, row_count, column_count, measure, method = settings[:5]
    if method not in range(5):
        raise ValueError(f"metafile: method {method} runs no clustering, so there are no results to read")
    result = _read_results(lines[1:5], settings)
    n = result.object_count
    numbers = read_data_numbers(lines[0], row_count * column_count).reshape(row_count, column_count)
    kind = "rows" if input_kind == 0 else "similarity_matrix" if input_kind == 1 else "distance_matrix"
    result.heights = full_heights(result.merges, method, _distances_of(kind, numbers, n, result.measure or 0),
                                  _installed_companion())
    return result


def _installed_companion() -> Optional[Companion]:
    """The companion library of the grovelink library the package finds by
    itself, or None."""
    try:
        return companion_for(find_library("grovelink"))
    except OSError:
        return None


def _read_results(paths: Sequence[Any], settings: List[int]) -> ClusterResult:
    """A ClusterResult from the four result files (metafile lines 2 to 5)
    and the seven settings; its heights are the schedule file's until the
    caller computes them."""
    n = settings[1]
    membership_path, schedule_path, dendrogram_path, top_cluster_path = paths
    merges, heights, leaf_order = _read_schedule(schedule_path)
    if len(merges) != max(n - 1, 0):
        raise ValueError(f"{schedule_path}: {len(merges)} merge lines for {n} objects; has the job run?")
    membership = np.array([int(line) for line in read_result_lines(membership_path)], dtype=np.int64)
    return _result_of(settings, merges, heights, leaf_order, membership, _read_top_clusters(top_cluster_path),
                      _read_dendrogram(dendrogram_path))


def _result_of(settings: List[int], merges: np.ndarray, schedule_heights: np.ndarray, leaf_order: np.ndarray,
               membership: np.ndarray, top_clusters: List[np.ndarray], dendrogram: np.ndarray) -> "ClusterResult":
    """The ClusterResult of a job's results, its heights the schedule's."""
    input_kind, _, _, measure, method, cluster_count, top_count = settings
    return ClusterResult(
        # Measure codes outside 1 to 3 give the Euclidean distance.
        method=method, measure=(measure if measure in (1, 2, 3) else 0) if input_kind == 0 else None,
        input_kind=input_kind if input_kind in (0, 1) else 2,  # any other code reads a distance matrix
        cluster_count=cluster_count, top_count=top_count, merges=merges, heights=schedule_heights,
        leaf_order=leaf_order, membership=membership, top_clusters=top_clusters, dendrogram=dendrogram)


def _atoi(text: str) -> int:
    """A metafile number as the library reads it: leading blanks, a sign and
    digits, the rest ignored."""
    text = text.lstrip(" \t\n\v\f\r")
    digits = 0
    sign = -1 if text[:1] == "-" else 1
    text = text[1:] if text[:1] in "+-" else text
    for character in text:
        if not "0" <= character <= "9":
            break
        digits = digits * 10 + int(character)
    return max(-2 ** 31, min(2 ** 31 - 1, sign * digits))


def _read_schedule(path: Any) -> Tuple[IntArray, FloatArray, IntArray]:
    """Merge lines have four fields, the leaf-order lines after them one."""
    merges, heights, leaf_order = [], [], []
    for line in read_result_lines(path):
        fields = line.split()
        if len(fields) == 4:
            merges.append((int(fields[1]), int(fields[2])))
            heights.append(float(fields[3]))
        else:
            leaf_order.append(int(fields[0]))
    return (np.array(merges, dtype=np.int64).reshape(-1, 2), np.array(heights, dtype=np.float64),
            np.array(leaf_order, dtype=np.int64))


def _read_top_clusters(path: Any) -> List[IntArray]:
    members: Dict[int, List[int]] = {}
    for line in read_result_lines(path):
        number, member = (int(field) for field in line.split())
        members.setdefault(number, []).append(member)
    return [np.array(members[number], dtype=np.int64) for number in sorted(members)]


def _read_dendrogram(path: Any) -> FloatArray:
    """Blocks of four "x height" lines, each ended by an empty line."""
    points = [tuple(map(float, line.split())) for line in read_result_lines(path) if line]
    return np.array(points, dtype=np.float64).reshape(-1, 4, 2)


class ClusterResult:
    """The results of one grovelink job, as numpy arrays. Objects and
    clusters are numbered from 1, as in the result files.

    merges: (n - 1, 2) ints, per step the lowest object number of the
      receiving cluster and of the absorbed one (the receiving one is the
      smaller; the merged cluster goes on under it).
    heights: (n - 1,) floats, each step's merge distance at full double
      precision, computed from the merges and the objects' distances by the
      method's definition (see heights.py): linkage_matrix() gives these.
    schedule_heights: the same distances as the schedule file holds them,
      with six decimals.
    leaf_order: the top-level cluster numbers in the dendrogram's
      left-to-right order.
    membership: (n,) ints, the cluster of each object at cluster_count
      clusters, clusters numbered in the order of their lowest objects.
    top_clusters: one int array per top-level cluster 1 to top_count, its
      objects in the order in which they joined.
    dendrogram: (top_count - 1, 4, 2) floats: per merge among the top-level
      clusters a polyline of four (x, height) points; leaves stand at
      x = 1 to top_count in leaf order at height 0. Six decimals, as the
      file holds them.
    method, measure, input_kind: the codes the job ran with (measure None
      for matrix input); method_title, measure_title say them in words.
    """

    def __init__(self, method: int, measure: Optional[int], input_kind: int, cluster_count: int, top_count: int,
                 merges: IntArray, heights: FloatArray, leaf_order: IntArray, membership: IntArray,
                 top_clusters: List[IntArray], dendrogram: FloatArray) -> None:
        self.method = method
        self.measure = measure
        self.input_kind = input_kind
        self.cluster_count = cluster_count
        self.top_count = top_count
        self.merges = merges
        self.heights = heights
        self.schedule_heights = heights
        self.leaf_order = leaf_order
        self.membership = membership
        self.top_clusters = top_clusters
        self.dendrogram = dendrogram

    @property
    def object_count(self) -> int:
        return len(self.merges) + 1

    @property
    def method_title(self) -> str:
        return METHOD_TITLES[self.method]

    @property
    def measure_title(self) -> str:
        if self.measure is None:
            return INPUT_TITLES[self.input_kind]
        return f"{MEASURE_TITLES[self.measure]} distance"

    def __repr__(self) -> str:
        return (f"<ClusterResult: {self.object_count} objects, {self.method_title}, {self.measure_title}, "
                f"{self.cluster_count} clusters, {self.top_count} top-level clusters>")

    def cut(self, cluster_count: int) -> IntArray:
        """The cluster of each object (an (n,) int array) when
        `cluster_count` clusters are left, 1 to n, replayed from the merges:
        the same numbers as the membership file of a job run with that
        cluster_count. Clusters are numbered from 1 in the order of their
        lowest object numbers.

        This is the partition after the first n - cluster_count merges, in
        the library's merge order, so it always holds exactly cluster_count
        clusters. scipy's fcluster(linkage_matrix(), k, "maxclust") cuts at a
        height instead, and takes every merge at that height together: where
        the merge that leaves k clusters is as high as the next one (a tie),
        no height leaves k clusters, and fcluster gives fewer (docs/python.md,
        "Coming from scipy")."""
        n = self.object_count
        cluster_count = check_integer(cluster_count, "cluster_count", 1, n)
        # Each object points towards the lowest object of its cluster, which
        # names the cluster in the merge lines.
        parent = np.arange(n + 1)
        for receiving, absorbed in self.merges[:n - cluster_count].tolist():
            parent[absorbed] = receiving
        lowest = parent.copy()
        for obj in range(1, n + 1):  # a parent is always a lower object, so it is final already
            lowest[obj] = lowest[parent[obj]] if parent[obj] != obj else obj
        _, positions = np.unique(lowest[1:], return_inverse=True)
        numbers: IntArray = positions.astype(np.int64) + 1
        return numbers

    def linkage_matrix(self) -> FloatArray:
        """The merges as a scipy linkage matrix: an (n - 1, 4) float array,
        row i holding the two clusters merged at step i + 1 (objects 0 to
        n - 1, the cluster made at row i numbered n + i), the merge height
        at full precision and the merged cluster's object count.
        scipy.cluster.hierarchy's is_valid_linkage accepts it (when no
        height is negative), and its dendrogram, fcluster and cophenet take
        it."""
        n = self.object_count
        identifier = {obj: obj - 1 for obj in range(1, n + 1)}  # by lowest object number
        size = {obj: 1 for obj in range(1, n + 1)}
        matrix = np.empty((n - 1, 4), dtype=np.float64)
        for step, ((receiving, absorbed), height) in enumerate(zip(self.merges.tolist(), self.heights.tolist())):
            first, second = sorted((identifier[receiving], identifier.pop(absorbed)))
            size[receiving] += size.pop(absorbed)
            matrix[step] = (first, second, height, size[receiving])
            identifier[receiving] = n + step
        return matrix

    def leaves_list(self) -> IntArray:
        """Every object (from 0) in the left-to-right order of scipy's
        dendrogram of linkage_matrix(): scipy's leaves_list of it. Each
        merge puts the cluster with the lower number in the linkage matrix
        on the left. leaf_order is the library's own order instead, of the
        top-level clusters, numbered from 1."""
        n = self.object_count
        children = self.linkage_matrix()[:, :2].astype(np.int64).tolist()
        order = np.empty(n, dtype=np.int64)
        placed = 0
        # Walked without recursion, so that no depth of tree is too deep.
        stack = [2 * n - 2]
        while stack:
            node = stack.pop()
            if node < n:
                order[placed] = node
                placed += 1
            else:
                first, second = children[node - n]
                stack.append(second)
                stack.append(first)
        return order

    def plot(self, path: Optional[PathArgument] = None, title: Optional[str] = None, *, ax: Any = None,
             labels: Optional[Sequence[Any]] = None, truncate_mode: Optional[str] = None, p: int = 30,
             orientation: str = "top", color_threshold: Optional[float] = None) -> Any:
        """Draws the dendrogram with matplotlib (see dendrogram.py): into
        the file `path` (a PNG, or any format matplotlib writes), returning
        the path; or into the axes `ax`, returning them; or, given neither,
        into matplotlib.pyplot's current axes, as scipy's dendrogram does.
        `labels`: a name for each object, 1 to n, for the leaves that are
        one object.

        By default the tree is the library's own over the top-level
        clusters, in leaf_order, coloured by the clusters at cluster_count.
        As scipy's dendrogram takes them: truncate_mode "lastp" (the last p
        merged clusters are the leaves) or "level" (no more than p levels
        below the root) draws the linkage matrix's tree in scipy's order;
        orientation "top", "bottom", "left" or "right" is where the root
        stands; color_threshold colours the clusters formed by the merges
        below that height (none when it is 0 or less) in place of those at
        cluster_count."""
        from .dendrogram import draw_dendrogram
        return draw_dendrogram(self, path, title, ax=ax, labels=labels, truncate_mode=truncate_mode, p=p,
                               orientation=orientation, color_threshold=color_threshold)

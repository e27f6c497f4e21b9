"""Single linkage of rows beyond one machine, on a Dask cluster.

    from grovelink_netharvest.distributed import cluster
    result = cluster(rows, "single", client=client)

cluster() takes cluster()'s arguments for rows plus `client`, a
dask.distributed Client. The rows are cut into blocks; the workers grow a
minimum spanning tree of each block and of each pair of blocks, measuring
every pair with grovelink's own distances (the companion library), and join
those trees into one minimum spanning tree of all the rows, a few at a time.
The client then runs grovelink's single linkage on the rows with that tree
(the merge order, the tie rule and the four result files are main1's own
code), so the result is main1's, byte for byte: docs/distributed.md has the
argument. The client holds the rows and n - 1 edges, never a table of pairs.
"""

from __future__ import annotations

import contextlib
import math
import os
import uuid
from typing import TYPE_CHECKING, Any, Callable, Iterator, List, Optional, Union

import numpy as np
import numpy.typing as npt

from .aliases import FloatArray, PathArgument
from .data_file import write_data_file
from .distributed_companion import Edges, TreeFunctions, tree_functions
from .finite_distances import check_finite_distances
from .grovelink import (MEASURE_TITLES, FILE_NAMES, LONGEST_PATH, ClusterResult, _check_plan, _checked_job,
                        _distances_of, _read_results, method_code)
from .heights import full_heights
from .library import (Companion, LibraryNotLoaded, Main1Failed, companion_for, encode_path, find_library, path_line,
                      remove_folder, run_interruptibly, scratch_folder, write_metafile)

# distributed is imported where a call needs it, so that the module imports
# without it; its Client is named here for the signatures alone.
if TYPE_CHECKING:
    from distributed import Client

# Trees joined by one task: each join is a forest of at most n - 1 edges
# from at most this many times as many.
TREES_PER_JOIN = 8


def cluster(data: Any, method: Union[str, int] = "single", measure: Union[str, int, None] = None,
            cluster_count: Optional[int] = None, top_count: Optional[int] = None, *,
            metric: Union[str, int, None] = None, input_kind: Union[str, int, None] = None,
            library: Optional[PathArgument] = None, folder: Optional[PathArgument] = None, client: Optional[Client] = None,
            block_rows: Optional[int] = None) -> ClusterResult:
    """Clusters the rows of `data` by single linkage on a Dask cluster and
    returns the ClusterResult that grovelink_netharvest.cluster returns for
    the same arguments, with the same merges, heights and (with `folder`)
    the same files, byte for byte.

    data: an (n, p) array of rows, as cluster() takes it, or a dask array,
      whose blocks the workers read where they lie.
    method: "single" (or 0), the only method this function runs.
    measure, metric, cluster_count, top_count, library, folder: as for
      cluster(); input_kind may only be "rows".
    client: a dask.distributed.Client; by default a LocalCluster of worker
      processes on this machine is started for the call and closed after it.
      The workers need this package and its libraries (the library path the
      client uses, or their own GROVELINK_LIBRARY or installed package).
    block_rows: rows per block (by default about n / sqrt(8 workers)); each
      task holds one or two blocks.
    """
    if method_code(method) != 0:
        raise ValueError(f"method: grovelink_netharvest.distributed.cluster runs single linkage only "
                         f"(method 'single', code 0), not {method!r}; grovelink_netharvest.cluster runs every "
                         f"method on one machine")
    if input_kind not in (None, "rows", 0):
        raise ValueError(f"input_kind: grovelink_netharvest.distributed.cluster takes rows only, not "
                         f"{input_kind!r}; grovelink_netharvest.cluster takes matrices and condensed distances")
    dask_rows = data if _is_dask_array(data) else None
    if dask_rows is not None:
        data = dask_rows.compute()
    _, array, n, _, settings = _checked_job(data, method, measure, metric, cluster_count, top_count, "rows", None)
    check_finite_distances(array, settings[3], MEASURE_TITLES[settings[3]])
    if block_rows is not None and (isinstance(block_rows, bool) or not isinstance(block_rows, (int, np.integer))
                                   or block_rows < 1):
        raise ValueError(f"block_rows must be a whole number of at least 1, not {block_rows!r}")
    if folder is not None and not os.path.isdir(folder):
        raise ValueError(f"folder: no such folder: {os.fspath(folder)!r}")
    library_path = find_library("grovelink", library)
    companion = companion_for(library_path)
    functions = tree_functions(library_path)
    if companion is None or functions is None:
        raise LibraryNotLoaded(f"library: no companion library beside {os.fspath(library_path)!r}; "
                               f"grovelink_netharvest.distributed needs it (a Linux build of the checkout or "
                               f"the installed package)")
    _check_plan(companion, settings, n)
    with _client_or_local(client) as dask_client:
        tree = _spanning_tree(dask_client, array if dask_rows is None else dask_rows, n, settings[3],
                              os.fspath(library_path), block_rows)
    job = _TreeJob(functions, companion, array, n, settings, tree)
    if folder is not None:
        return job.run_in(folder)
    with scratch_folder("grovelink-") as scratch:
        return job.run_in(scratch, cleanup=lambda: remove_folder(scratch))


def _is_dask_array(data: Any) -> bool:
    return type(data).__module__.startswith("dask.array") and hasattr(data, "to_delayed")


@contextlib.contextmanager
def _client_or_local(client: Optional[Client]) -> Iterator[Client]:
    """`client`, or a LocalCluster's client for the call."""
    if client is not None:
        yield client
        return
    from distributed import Client, LocalCluster

    with LocalCluster(processes=True, threads_per_worker=1, dashboard_address=None) as local, Client(local) as own:
        yield own


def default_block_rows(n: int, workers: int) -> int:
    """Rows per block: sqrt(8 workers) blocks or so, so that the k (k + 1) / 2
    tasks of k blocks are about four per worker."""
    blocks = max(1, math.ceil(math.sqrt(8 * max(workers, 1))))
    return max(1, math.ceil(n / blocks))


def _spanning_tree(client: Client, rows: Any, n: int, measure: int, library_path: str,
                   block_rows: Optional[int]) -> Edges:
    """A minimum spanning tree of the n rows, grown on the workers."""
    workers = len(client.scheduler_info().get("workers", {}))
    size = block_rows or default_block_rows(n, workers)
    starts = list(range(0, n, size))
    token = uuid.uuid4().hex
    # Each block is a task's result, so that a worker lost with it is
    # rebuilt from the task: from the rows in the task itself, or from the
    # dask array's own graph.
    if isinstance(rows, np.ndarray):
        blocks = [client.submit(_rows_block, rows[start:start + size], key=f"grovelink-rows-{token}-{i}")
                  for i, start in enumerate(starts)]
    else:
        parts = rows.rechunk((size, rows.shape[1])).to_delayed().ravel().tolist()
        blocks = client.compute(parts)
    futures = list(blocks)
    try:
        trees: List[Any] = []
        for i, one in enumerate(blocks):
            for j in range(i, len(blocks)):
                trees.append(client.submit(_block_tree, library_path, one, starts[i],
                                           None if j == i else blocks[j], starts[j], measure,
                                           key=f"grovelink-block-tree-{token}-{i}-{j}"))
        futures += trees
        level = 0
        while len(trees) > 1:
            trees = [client.submit(_joined_trees, library_path, n, *trees[first:first + TREES_PER_JOIN],
                                   key=f"grovelink-join-{token}-{level}-{first}")
                     for first in range(0, len(trees), TREES_PER_JOIN)]
            futures += trees
            level += 1
        tree: Edges = trees[0].result()
        return tree
    except BaseException:
        # Ctrl-C, or a task that failed: nothing of the call goes on.
        client.cancel(futures)
        raise


def _worker_functions(library_path: str) -> TreeFunctions:
    """The tree functions on a worker: of the client's library where the
    worker has that file, else of the library the worker finds itself."""
    functions = tree_functions(library_path if os.path.isfile(library_path) else find_library("grovelink"))
    if functions is None:
        raise LibraryNotLoaded(f"library: no companion library on this worker beside {library_path!r}")
    return functions


def _rows_block(rows: FloatArray) -> FloatArray:
    return rows


def _block_tree(library_path: str, one: npt.NDArray[Any], first: int, other: Optional[npt.NDArray[Any]],
                other_first: int, measure: int) -> Edges:
    return _worker_functions(library_path).block_tree(one, first, other, other_first, measure)


def _joined_trees(library_path: str, n: int, *trees: Edges) -> Edges:
    return _worker_functions(library_path).spanning_forest(n, Edges.joined(trees))


class _TreeJob:
    """The client's part: grovelink's run on the rows with the spanning tree."""

    def __init__(self, functions: TreeFunctions, companion: Companion, array: FloatArray, n: int,
                 settings: List[int], tree: Edges) -> None:
        self.functions = functions
        self.companion = companion
        self.array = np.ascontiguousarray(array, dtype=np.float64)
        self.n = n
        self.settings = settings
        self.tree = tree

    def run_in(self, folder: PathArgument, cleanup: Optional[Callable[[], None]] = None) -> ClusterResult:
        """Runs the job in `folder`: the caller's, which gets the data file
        too, so that it holds the whole job as main1 would; or a scratch
        folder that `cleanup` removes when the run returns after Ctrl-C."""
        paths = [os.path.join(folder, name) for name in FILE_NAMES]
        lines = [path_line(path, LONGEST_PATH, "folder") for path in paths]
        metafile = os.path.join(folder, "job.meta")
        try:
            if cleanup is None:
                write_data_file(paths[0], "rows", self.array, self.n, self.companion)
            write_metafile(metafile, lines + self.settings)
        except OSError as error:
            reason = error.strerror or str(error)
            raise ValueError(f"folder: cannot write the job's files in {os.fspath(folder)!r}: {reason}") from None
        status = run_interruptibly(
            lambda: self.functions.cluster_on_row_tree(encode_path(metafile), self.array, self.tree), cleanup)
        if status != 0:
            raise Main1Failed(status, f"grovelink refused the job (main1 returned {status}): more memory than the "
                                      f"machine has available now, or result files that cannot be written in "
                                      f"{folder}")
        result = _read_results(paths[1:], self.settings)
        heights = self.heights()
        if heights is None:
            heights = full_heights(result.merges, result.method,
                                   _distances_of("rows", self.array, self.n, result.measure or 0), self.companion)
        result.heights = heights
        return result

    def heights(self) -> Optional[FloatArray]:
        """The merges' heights from the tree, or None where a distance is
        not below the largest double. Single linkage merges level by level
        of distance, as many merges at a level as the tree has edges there;
        a merge at a level is linked by a pair at that distance and by none
        below, so its height, the smallest distance between its clusters,
        is the level: the tree's distances in ascending order."""
        keys = np.sort(self.tree.key)
        sums = self.settings[3] in (0, 1) and self.settings[2] > 0
        distances = np.sqrt(keys) if sums and self.settings[3] == 0 else keys
        return distances if bool(np.all(distances < np.finfo(np.float64).max)) else None

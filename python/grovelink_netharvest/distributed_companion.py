"""The companion library's functions for single linkage grown on several
machines (python/companion/distributed.h), with numpy arrays: the spanning
tree of a block of rows or of two blocks, the forest joining several such
trees, and grovelink's run on rows with a given spanning tree."""

from __future__ import annotations

import ctypes
import functools
from typing import Any, Optional, Sequence, Tuple

import numpy as np
import numpy.typing as npt

from .aliases import FloatArray, PathArgument
from .library import COMPANION, _load, companion_path

_INT32_P = ctypes.POINTER(ctypes.c_int32)
_DOUBLE_P = ctypes.POINTER(ctypes.c_double)


class Edges:
    """Edges of a spanning tree or forest: objects a and b (from 0) and the
    key the tree is minimal for."""

    __slots__ = ("a", "b", "key")

    def __init__(self, count: int) -> None:
        self.a: npt.NDArray[np.int32] = np.empty(count, dtype=np.int32)
        self.b: npt.NDArray[np.int32] = np.empty(count, dtype=np.int32)
        self.key: FloatArray = np.empty(count, dtype=np.float64)

    def __len__(self) -> int:
        return len(self.key)

    def cut(self, count: int) -> Edges:
        """The first `count` edges."""
        self.a, self.b, self.key = self.a[:count], self.b[:count], self.key[:count]
        return self

    def pointers(self) -> Tuple["ctypes._Pointer[ctypes.c_int32]", "ctypes._Pointer[ctypes.c_int32]",
                                "ctypes._Pointer[ctypes.c_double]"]:
        return self.a.ctypes.data_as(_INT32_P), self.b.ctypes.data_as(_INT32_P), self.key.ctypes.data_as(_DOUBLE_P)

    @staticmethod
    def joined(parts: Sequence[Edges]) -> Edges:
        """All edges of `parts` in one."""
        edges = Edges(0)
        edges.a = np.concatenate([part.a for part in parts])
        edges.b = np.concatenate([part.b for part in parts])
        edges.key = np.concatenate([part.key for part in parts])
        return edges


class TreeFunctions:
    """companion_block_tree, companion_spanning_forest and
    companion_cluster_on_row_tree of one companion library."""

    def __init__(self, handle: ctypes.CDLL) -> None:
        self._block_tree = handle.companion_block_tree
        self._block_tree.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p,
                                     ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, _INT32_P,
                                     _INT32_P, _DOUBLE_P]
        self._block_tree.restype = ctypes.c_int64
        self._forest = handle.companion_spanning_forest
        self._forest.argtypes = [ctypes.c_int32, ctypes.c_int64, _INT32_P, _INT32_P, _DOUBLE_P, _INT32_P, _INT32_P,
                                 _DOUBLE_P]
        self._forest.restype = ctypes.c_int64
        self._run = handle.companion_cluster_on_row_tree
        self._run.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int64, _INT32_P,
                              _INT32_P, _DOUBLE_P]
        self._run.restype = ctypes.c_int

    def block_tree(self, one: npt.NDArray[Any], first: int, other: Optional[npt.NDArray[Any]], other_first: int,
                   measure: int) -> Edges:
        """The minimum spanning tree of the pairs within the rows `one`
        (other None) or between `one` and `other`; `first` and `other_first`
        are the objects of their first rows."""
        one = np.ascontiguousarray(one, dtype=np.float64)
        other = np.ascontiguousarray(np.empty((0, one.shape[1])) if other is None else other, dtype=np.float64)
        edges = Edges(len(one) + len(other) - 1)
        count = self._block_tree(one.ctypes.data, len(one), first, other.ctypes.data if len(other) else None,
                                 len(other), other_first, one.shape[1], measure, *edges.pointers())
        _check(count, "block_tree")
        return edges.cut(count)

    def spanning_forest(self, object_count: int, edges: Edges) -> Edges:
        """A minimum spanning forest of the objects over `edges`."""
        forest = Edges(max(object_count - 1, 0))
        count = self._forest(object_count, len(edges), *edges.pointers(), *forest.pointers())
        _check(count, "spanning_forest")
        return forest.cut(count)

    def cluster_on_row_tree(self, metafile: bytes, rows: npt.NDArray[Any], tree: Edges) -> int:
        """main1's status for `metafile` with its data file's rows `rows`
        and their minimum spanning tree `tree`."""
        rows = np.ascontiguousarray(rows, dtype=np.float64)
        status: int = self._run(metafile, rows.ctypes.data, rows.shape[0], rows.shape[1], *tree.pointers())
        return status


def _check(count: int, name: str) -> None:
    if count == -3:
        raise MemoryError(f"{name}: out of memory")
    if count < 0:
        raise ValueError(f"{name}: the companion library refused its arguments")


@functools.lru_cache(maxsize=None)
def tree_functions(grovelink_path: PathArgument) -> Optional[TreeFunctions]:
    """The TreeFunctions of the companion library built with the grovelink
    library at `grovelink_path`, or None where there is none."""
    path = companion_path(grovelink_path)
    return None if path is None else TreeFunctions(_load(path, COMPANION))

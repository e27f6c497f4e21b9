"""A Python host for grovelink: clusters plain lists of numbers and returns
the four result files as plain structures.

    python3 grovelink_host.py LIBRARY    # clusters twelve points and prints the result
"""

import math
import os
import sys
import tempfile
from typing import NamedTuple

from main1_library import Main1Failed, load_main1, path_line, read_result_lines, write_metafile

# One read of a grovelink metafile line holds 259 characters, its line end
# included.
LONGEST_PATH = 258

METHODS = {"single": 0, "complete": 1, "average within": 2, "average between": 3, "dispersion": 4}


class Merge(NamedTuple):
    step: int
    receiving: int  # lowest object number of the cluster that receives
    absorbed: int  # lowest object number of the cluster that is absorbed
    distance: float


class ClusterResult(NamedTuple):
    merges: list  # Merge per step, n - 1 of them
    leaf_order: list  # top-level cluster numbers, left to right
    membership: list  # membership[o - 1]: cluster of object o at cluster_count clusters
    top_clusters: dict  # top-level cluster number -> its objects, in joining order
    dendrogram: list  # one polyline per merge among top-level clusters: [(x, height)] * 4


def cluster(library, rows, method=3, cluster_count=2, top_count=None, input_kind=0, measure=0, folder=None):
    """Runs grovelink on `rows` (a list of equally long lists of numbers: raw
    data rows for input_kind 0, else a square matrix) and returns a
    ClusterResult, or None for a method code outside 0 to 4, which reads the
    data but clusters nothing. top_count defaults to the number of objects,
    so that the dendrogram shows the whole tree. The files go to `folder`
    when one is given, else to a temporary folder that is removed again.
    Raises Main1Failed when main1 refuses the job."""
    main1 = library if callable(library) else load_main1(library)
    if top_count is None:
        top_count = len(rows)
    if folder is not None:
        return _run_in(folder, main1, rows, (input_kind, measure, method, cluster_count, top_count))
    with tempfile.TemporaryDirectory() as temporary:
        return _run_in(temporary, main1, rows, (input_kind, measure, method, cluster_count, top_count))


def _run_in(folder, main1, rows, settings):
    # In the order of metafile lines 1 to 5.
    files = {name: os.path.join(folder, name + ".txt")
             for name in ("data", "membership", "schedule", "dendrogram", "top_clusters")}
    column_count = _write_data_file(files["data"], rows)
    input_kind, measure, method, cluster_count, top_count = settings
    metafile = os.path.join(folder, "job.meta")
    write_metafile(metafile, [path_line(files[name], LONGEST_PATH) for name in files] +
                   [input_kind, len(rows), column_count, measure, method, cluster_count, top_count])
    status = main1(metafile)
    if status != 0:
        raise Main1Failed(status)
    if method not in range(5):
        return None
    merges, leaf_order = _read_schedule(files["schedule"])
    return ClusterResult(merges, leaf_order, [int(line) for line in read_result_lines(files["membership"])],
                         _read_top_clusters(files["top_clusters"]), _read_dendrogram(files["dendrogram"]))


def _write_data_file(path, rows):
    """One row per line; returns the row length. The library reads decimal
    text, which repr gives for every finite float, exactly."""
    column_count = len(rows[0]) if rows else 0
    with open(path, "w", encoding="ascii", newline="\n") as data:
        for row in rows:
            if len(row) != column_count:
                raise ValueError("rows of different lengths")
            values = [float(value) for value in row]
            if not all(math.isfinite(value) for value in values):
                raise ValueError(f"not a finite number in row {row!r}")
            data.write(" ".join(repr(value) for value in values) + "\n")
    return column_count


def _read_schedule(path):
    """Merge lines have four fields, the leaf-order lines after them one."""
    merges, leaf_order = [], []
    for line in read_result_lines(path):
        fields = line.split()
        if len(fields) == 4:
            merges.append(Merge(int(fields[0]), int(fields[1]), int(fields[2]), float(fields[3])))
        else:
            leaf_order.append(int(fields[0]))
    return merges, leaf_order


def _read_top_clusters(path):
    top_clusters = {}
    for line in read_result_lines(path):
        number, member = (int(field) for field in line.split())
        top_clusters.setdefault(number, []).append(member)
    return top_clusters


def _read_dendrogram(path):
    """Blocks of four "x height" lines, each ended by an empty line."""
    polylines, points = [], []
    for line in read_result_lines(path):
        if line:
            x, height = line.split()
            points.append((float(x), float(height)))
        else:
            polylines.append(points)
            points = []
    return polylines


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    points = [[1.0, 1.2], [1.4, 0.8], [0.9, 0.7], [1.2, 1.1], [5.0, 5.3], [5.4, 4.9],
              [4.8, 5.1], [5.2, 5.6], [9.1, 1.0], [8.7, 1.4], [9.4, 1.3], [9.0, 0.6]]
    result = cluster(sys.argv[1], points, method=METHODS["average between"], cluster_count=3, top_count=4)
    for field, value in result._asdict().items():
        print(f"{field}: {value}")

#!/usr/bin/python3
"""The Python package's cluster() on the same objects given three ways: as
rows, as scipy's condensed distances and as a square distance matrix.

    python_distances.py --library LIB [--sizes 5000] [--methods average,single,complete]
                        [--columns 10] [--repeats 3]

For each input the whole cluster() call is timed without a folder (checks,
the run in memory, the results as arrays, the heights at full precision)
and with a folder of the caller's (where the data file and the result files
are written as well), the two in turns; then the parts of main1's way one
by one on the job's own files: writing the data file, the main1
call, the main1 call of the same job with method 5 (which reads the data
file and forms the distances, and clusters nothing: the reading alone, for
matrices), and the heights. scipy's linkage of the condensed distances is
the reference point. Every time is the best of the repeats; the machine may
be shared, so read the ratios more than the seconds.
"""
import argparse
import os
import shutil
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))

try:
    import numpy
    from scipy.cluster import hierarchy
    from scipy.spatial.distance import pdist, squareform
except ImportError as missing:
    sys.exit(f"python_distances.py needs python3-numpy and python3-scipy: {missing}")

from grovelink_netharvest import cluster  # noqa: E402
from grovelink_netharvest.data_file import write_data_file  # noqa: E402
from grovelink_netharvest.grovelink import _check_symmetric, _distances_of, method_code  # noqa: E402
from grovelink_netharvest.heights import full_heights  # noqa: E402
from grovelink_netharvest.library import companion_for, load_main1  # noqa: E402

SCIPY_NAMES = {"single": "single", "complete": "complete", "average": "average"}


def best_of(repeats, call):
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
    return best


def parts(folder, kind, data, n, method, library, repeats):
    """Seconds of writing the data file, main1, main1 reading alone
    (method 5), and the heights; the data file's size in MB."""
    main1 = load_main1(library)
    companion = companion_for(library)
    data_path = os.path.join(folder, "data.txt")
    array = numpy.asarray(data, dtype=numpy.float64)
    writing = best_of(repeats, lambda: write_data_file(data_path, kind, array, n, companion))
    metafile = os.path.join(folder, "job.meta")
    running = best_of(repeats, lambda: main1(metafile))
    lines = Path(metafile).read_text().splitlines()
    lines[9] = "5"  # no clustering: the data file is read and the distances formed
    reading_metafile = os.path.join(folder, "read.meta")
    Path(reading_metafile).write_text("\n".join(lines) + "\n")
    reading = best_of(repeats, lambda: main1(reading_metafile))
    result = cluster(data, method, library=library, input_kind=kind)
    same_triangles = kind == "distance_matrix" and _check_symmetric(array, kind)
    distances = _distances_of(kind, array, n, 0, same_triangles)
    heights = best_of(repeats, lambda: full_heights(result.merges, result.method, distances, companion))
    return writing, running, reading, heights, os.path.getsize(data_path) / 1e6


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--sizes", default="5000")
    parser.add_argument("--methods", default="average,single,complete")
    parser.add_argument("--columns", type=int, default=10)
    parser.add_argument("--repeats", type=int, default=3)
    options = parser.parse_args()

    # The processors main1's threads may run on: this process's affinity.
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    print(f"Processors: {cores}. Uniform rows of {options.columns} columns; cluster() whole (distances go to "
          f"the library in memory), cluster() in a folder of the caller's (the job's files written too), "
          f"then the parts of main1's way on the job's files; best of {options.repeats}.")
    print()
    print("| n | method | input | cluster() s | / rows | cluster(folder=) s | / rows | data file MB | writing s "
          "| main1 s | main1 reading alone s | heights s | scipy linkage(pdist) s |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    sys.stdout.flush()
    for n in [int(size) for size in options.sizes.split(",")]:
        rows = numpy.random.default_rng(n).uniform(size=(n, options.columns))
        condensed = pdist(rows)
        inputs = [("rows", rows), ("condensed_distances", condensed),
                  ("distance_matrix", squareform(condensed))]
        for method in options.methods.split(","):
            method_code(method)
            scipy_seconds = best_of(options.repeats, lambda: hierarchy.linkage(condensed, SCIPY_NAMES[method]))
            by_rows = by_rows_in_folder = None
            for kind, data in inputs:
                folder = tempfile.mkdtemp(prefix="python-distances-")
                try:
                    # In turns, so that the machine's other work falls on both alike.
                    whole = in_folder = None
                    for _ in range(options.repeats):
                        seconds = best_of(1, lambda: cluster(data, method, library=options.library,
                                                             input_kind=kind))
                        whole = seconds if whole is None else min(whole, seconds)
                        seconds = best_of(1, lambda: cluster(data, method, library=options.library,
                                                             input_kind=kind, folder=folder))
                        in_folder = seconds if in_folder is None else min(in_folder, seconds)
                    by_rows = whole if kind == "rows" else by_rows
                    by_rows_in_folder = in_folder if kind == "rows" else by_rows_in_folder
                    writing, running, reading, heights, megabytes = parts(folder, kind, data, n, method,
                                                                          options.library, options.repeats)
                finally:
                    shutil.rmtree(folder, ignore_errors=True)
                print(f"| {n} | {method} | {kind.replace('_', ' ')} | {whole:.3f} | {whole / by_rows:.2f} "
                      f"| {in_folder:.3f} | {in_folder / by_rows_in_folder:.2f} "
                      f"| {megabytes:.0f} | {writing:.3f} | {running:.3f} | {reading:.3f} | {heights:.3f} "
                      f"| {scipy_seconds:.3f} |")
                sys.stdout.flush()


if __name__ == "__main__":
    main()

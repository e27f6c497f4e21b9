#!/usr/bin/python3
"""The Python package's cluster() side by side with fastcluster, and with
main1 itself.

    python_peers.py --library LIB [--small 500] [--medium 5000] [--large 50000]
                    [--columns 10] [--repeats 3]

1. n = --small objects, rows and scipy's condensed distances (pdist), single,
   complete and average linkage: the whole cluster() call against
   fastcluster's on the same data (linkage_vector for single linkage on
   rows, linkage otherwise). A call takes a millisecond or so, so each
   repeat times a batch of calls and takes their mean.
2. n = --medium objects, condensed distances, the same three methods.
3. n = --large rows, single linkage: cluster() against main1 on the same
   job (its data file written beforehand; the main1 call alone, the library
   loaded once).

The two sides run in turns, each time the best of the repeats; the ratio is
ours over the peer's. The machine may be shared: read the ratios of one run
together, more than the seconds.
"""
import argparse
import os
import sys
import tempfile
import time
from pathlib import Path
from typing import Callable, Dict, List

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))

try:
    import fastcluster
    import numpy
    from scipy.spatial.distance import pdist
except ImportError as missing:
    sys.exit(f"python_peers.py needs python3-numpy, python3-scipy and python3-fastcluster: {missing}")

from grovelink_netharvest import cluster  # noqa: E402
from grovelink_netharvest.data_file import write_data_file  # noqa: E402
from grovelink_netharvest.library import companion_for, load_main1  # noqa: E402

METHODS = ("single", "complete", "average")

# Seconds a batch of small calls should take at least.
BATCH_SECONDS = 0.05


def batch_size(call: Callable[[], object]) -> int:
    """Calls per batch so that a batch takes about BATCH_SECONDS."""
    start = time.perf_counter()
    call()
    once = max(time.perf_counter() - start, 1e-6)
    return max(1, int(BATCH_SECONDS / once))


def in_turns(calls: Dict[str, Callable[[], object]], repeats: int, batched: bool) -> Dict[str, float]:
    """Seconds per call of each, the best of `repeats` rounds in which they
    take turns."""
    sizes = {name: batch_size(call) if batched else 1 for name, call in calls.items()}
    best = {name: float("inf") for name in calls}
    for _ in range(repeats):
        for name, call in calls.items():
            start = time.perf_counter()
            for _ in range(sizes[name]):
                call()
            best[name] = min(best[name], (time.perf_counter() - start) / sizes[name])
    return best


def fastcluster_call(data: numpy.ndarray, method: str) -> Callable[[], object]:
    if data.ndim == 2 and method == "single":
        return lambda: fastcluster.linkage_vector(data, method)
    return lambda: fastcluster.linkage(data, method)


def peers(n: int, columns: int, inputs: List[str], repeats: int, library: str) -> None:
    rows = numpy.random.default_rng(n).uniform(size=(n, columns))
    forms = {"rows": rows, "pdist": pdist(rows)}
    for method in METHODS:
        for form in inputs:
            data = forms[form]
            times = in_turns({"ours": lambda: cluster(data, method, library=library),
                              "fastcluster": fastcluster_call(data, method)}, repeats, batched=n <= 2000)
            print(f"{n:>7}  {form:<6} {method:<9} {times['ours'] * 1e3:10.2f} ms {times['fastcluster'] * 1e3:10.2f} ms"
                  f"  {times['ours'] / times['fastcluster']:6.2f}", flush=True)


def against_main1(n: int, columns: int, repeats: int, library: str) -> None:
    rows = numpy.random.default_rng(n).uniform(size=(n, columns))
    main1 = load_main1(library)
    with tempfile.TemporaryDirectory() as folder:
        paths = [os.path.join(folder, name) for name in
                 ("data.txt", "membership.txt", "schedule.txt", "dendrogram.txt", "top_clusters.txt")]
        write_data_file(paths[0], "rows", rows, n, companion_for(library))
        metafile = os.path.join(folder, "job.meta")
        with open(metafile, "w") as lines:
            lines.write("\n".join(paths + [str(value) for value in (0, n, columns, 0, 0, 2, 30)]) + "\n")
        times = in_turns({"ours": lambda: cluster(rows, "single", library=library),
                          "main1": lambda: main1(metafile)}, repeats, batched=False)
    print(f"{n:>7}  rows   single    {times['ours']:10.3f} s  {times['main1']:10.3f} s  "
          f"{times['ours'] / times['main1']:6.2f}", flush=True)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--library", required=True)
    parser.add_argument("--small", type=int, default=500)
    parser.add_argument("--medium", type=int, default=5000)
    parser.add_argument("--large", type=int, default=50000)
    parser.add_argument("--columns", type=int, default=10)
    parser.add_argument("--repeats", type=int, default=3)
    options = parser.parse_args()
    library = os.path.abspath(options.library)
    print(f"{'n':>7}  {'input':<6} {'method':<9} {'cluster()':>13} {'fastcluster':>13}  ratio")
    if options.small:
        peers(options.small, options.columns, ["rows", "pdist"], options.repeats, library)
    if options.medium:
        peers(options.medium, options.columns, ["pdist"], options.repeats, library)
    if options.large:
        print(f"\n{'n':>7}  {'input':<6} {'method':<9} {'cluster()':>13} {'main1':>13}  ratio")
        against_main1(options.large, options.columns, options.repeats, library)


if __name__ == "__main__":
    main()

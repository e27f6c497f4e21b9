#!/usr/bin/python3
"""Single linkage of rows on Dask workers (grovelink_netharvest.distributed)
against main1 on one machine, and the largest jobs main1 completes.

    dask_scaling.py scale --library LIB --host MAIN1_HOST [--sizes 50000,200000]
                         [--workers 1,2,4] [--columns 10] [--main1-threads 4]
    dask_scaling.py largest --library LIB --host MAIN1_HOST [--methods 0,1,2,3,4]
                           [--inputs rows,matrix] [--columns 10] [--budget-gb 16]
                           [--start 10000] [--limit 1000000]

scale: for each n, uniform rows of --columns numbers (fixed seed). main1
runs the job from its files in a child process on --main1-threads threads
(GNU time gives its peak memory). Then, for each worker count, a fresh
LocalCluster of that many worker processes (one thread each) runs
distributed.cluster on the same rows: the whole call, its spanning tree on
the workers, each worker's peak resident memory, the speedup over one
worker, and the tree's rate in pairs per second per worker (the per-block
rate from which larger jobs are estimated). The result is compared with
main1's schedule file.

largest: for each method and input, n doubles from --start until main1
fails, exceeds --budget-gb of peak memory or --limit, then the largest n
that completed, with its time and peak memory (the next step is what
failed). Matrix input is a square distance matrix of the same rows.
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))

try:
    import numpy as np
    from distributed import Client, LocalCluster
except ImportError as missing:
    sys.exit(f"dask_scaling.py needs python3-numpy, python3-dask and python3-distributed: {missing}")

from grovelink_netharvest.data_file import write_data_file  # noqa: E402
from grovelink_netharvest import distributed as dist  # noqa: E402
from grovelink_netharvest.library import companion_for  # noqa: E402

FILES = ["data.txt", "membership.txt", "schedule.txt", "dendrogram.txt", "top_clusters.txt"]


def rows_of(n, columns):
    return np.random.default_rng(n).uniform(-10.0, 10.0, size=(n, columns))


def write_job(folder, kind, data, n, columns, method, companion):
    write_data_file(os.path.join(folder, "data.txt"), kind, data, n, companion)
    settings = [0 if kind == "rows" else 2, n, columns if kind == "rows" else n, 0, method, 2, 30]
    Path(folder, "job.meta").write_text("\n".join(FILES + [str(value) for value in settings]) + "\n")


def run_main1(host, library, folder, threads):
    """(seconds, peak MB, status) of main1 on FOLDER/job.meta in a child."""
    environment = dict(os.environ, GROVELINK_THREADS=str(threads))
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", host, library, "job.meta"], cwd=folder, env=environment,
                          capture_output=True, text=True)
    seconds = time.perf_counter() - start
    peak = int(done.stderr.strip().splitlines()[-1]) / 1024
    return seconds, peak, done.returncode


def worker_peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def scale(arguments):
    companion = companion_for(arguments.library)
    print(f"| n | workers | whole call | tree on the workers | peak per worker | speedup over 1 | "
          f"pairs/s per worker | main1, {arguments.main1_threads} threads (peak) | same schedule |")
    print("|---|---|---|---|---|---|---|---|---|")
    for n in arguments.sizes:
        rows = rows_of(n, arguments.columns)
        with tempfile.TemporaryDirectory() as folder:
            write_job(folder, "rows", rows, n, arguments.columns, 0, companion)
            main1_seconds, main1_peak, status = run_main1(arguments.host, arguments.library, folder,
                                                          arguments.main1_threads)
            schedule = Path(folder, "schedule.txt").read_bytes() if status == 0 else None
        one_worker = None
        for workers in arguments.workers:
            with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None,
                              memory_limit=0) as local, Client(local) as client:
                tree_seconds = []
                original = dist._spanning_tree

                def timed(*args, **kwargs):
                    start = time.perf_counter()
                    tree = original(*args, **kwargs)
                    tree_seconds.append(time.perf_counter() - start)
                    return tree

                dist._spanning_tree = timed
                try:
                    with tempfile.TemporaryDirectory() as folder:
                        start = time.perf_counter()
                        dist.cluster(rows, "single", library=arguments.library, folder=folder, client=client,
                                     cluster_count=2, top_count=30)
                        seconds = time.perf_counter() - start
                        same = schedule is not None and Path(folder, "schedule.txt").read_bytes() == schedule
                finally:
                    dist._spanning_tree = original
                peak = max(client.run(worker_peak).values())
            if workers == 1:
                one_worker = tree_seconds[0]
            speedup = f"{one_worker / tree_seconds[0]:.2f}" if one_worker else ""
            rate = n * (n - 1) / 2 / tree_seconds[0] / workers
            print(f"| {n:,} | {workers} | {seconds:.1f} s | {tree_seconds[0]:.1f} s | {peak:.0f} MB | {speedup} | "
                  f"{rate / 1e6:.0f} M | {main1_seconds:.1f} s ({main1_peak:.0f} MB) | {'yes' if same else 'NO'} |",
                  flush=True)


def largest(arguments):
    companion = companion_for(arguments.library)
    budget = arguments.budget_gb * 1024
    print("| method | input | largest n completed | time | peak memory | next n |")
    print("|---|---|---|---|---|---|")
    for method in arguments.methods:
        for kind in arguments.inputs:
            best, n, stop = None, arguments.start, ""
            while n <= arguments.limit:
                rows = rows_of(n, arguments.columns)
                with tempfile.TemporaryDirectory(dir=arguments.scratch) as folder:
                    if kind == "rows":
                        write_job(folder, "rows", rows, n, arguments.columns, method, companion)
                    else:
                        # The n x n matrix of distances, written a block of rows at a time.
                        write_square(folder, rows, n, method, companion)
                    seconds, peak, status = run_main1(arguments.host, arguments.library, folder,
                                                      arguments.main1_threads)
                if status != 0 or peak > budget:
                    stop = f"{n:,}: " + ("refused" if status != 0 else f"{peak / 1024:.1f} GB")
                    break
                best = (n, seconds, peak)
                n *= 2
            done = f"{best[0]:,} | {best[1]:.1f} s | {best[2]:.0f} MB" if best else "none | | "
            print(f"| {method} | {kind} | {done} | {stop or 'limit reached'} |", flush=True)


def write_square(folder, rows, n, method, companion):
    from scipy.spatial.distance import cdist

    matrix = np.empty((n, n))
    for first in range(0, n, 2048):
        matrix[first:first + 2048] = cdist(rows[first:first + 2048], rows)
    write_job(folder, "distance_matrix", matrix, n, n, method, companion)


def numbers(text):
    return [int(value) for value in text.split(",")]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("part", choices=["scale", "largest"])
    parser.add_argument("--library", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--sizes", type=numbers, default=[50000, 200000])
    parser.add_argument("--workers", type=numbers, default=[1, 2, 4])
    parser.add_argument("--columns", type=int, default=10)
    parser.add_argument("--main1-threads", type=int, default=4)
    parser.add_argument("--methods", type=numbers, default=[0, 1, 2, 3, 4])
    parser.add_argument("--inputs", type=lambda text: text.split(","), default=["rows", "matrix"])
    parser.add_argument("--budget-gb", type=float, default=16.0)
    parser.add_argument("--start", type=int, default=12500)
    parser.add_argument("--limit", type=int, default=1600000)
    parser.add_argument("--scratch", default=None, help="folder for the job files (a matrix's file is large)")
    arguments = parser.parse_args()
    scale(arguments) if arguments.part == "scale" else largest(arguments)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""grovelink's whole main1 calls side by side with the hierarchical
clustering of scipy and fastcluster, on the same rows, in one run.

    side_by_side.py --host HOST --library LIB [--sizes 2000,10000,20000]
                    [--data uniform,ties] [--methods 0,1,2,3,4]
                    [--repeats 2] [--folder DIR]

Ours is the whole call through the command-line host (reading the data
file, the distances, the merges and the four result files), once capped at
one thread (GROVELINK_THREADS=1) and once on every core. A peer is timed on
the rows already in memory, in a child process of its own so that its peak
memory is its own; the peers follow their own tie rules, so only their times
compare. They are reference points: the libraries never use them.

Every time is the best of the repeats; the peak resident memory is the
largest. The machine may be shared: read the ratios more than the seconds.
"""
import argparse
import os
import random
import subprocess
import sys
import time

try:
    import numpy
    import scipy.cluster.hierarchy as scipy_hierarchy
    import fastcluster
except ImportError as missing:
    sys.exit(f"side_by_side.py needs python3-numpy, python3-scipy and python3-fastcluster: {missing}")

METHOD_NAMES = {0: "single", 1: "complete", 2: "average within", 3: "average between", 4: "dispersion"}
# The peers' methods that compute what ours do: single, complete and average
# (between groups) linkage. Nothing of theirs computes methods 2 and 4.
PEER_METHOD = {0: "single", 1: "complete", 3: "average"}


def peers_for(method):
    name = PEER_METHOD.get(method)
    if name is None:
        return []
    peers = [
        ("fastcluster linkage", lambda rows: fastcluster.linkage(rows, method=name)),
        ("scipy linkage", lambda rows: scipy_hierarchy.linkage(rows, method=name)),
    ]
    if name == "single":
        peers.insert(0, ("fastcluster linkage_vector", lambda rows: fastcluster.linkage_vector(rows, method="single")))
    return peers


def write_rows(path, data, n, columns=10):
    generator = random.Random(n * 7919 + len(data))
    with open(path, "w") as out:
        for _ in range(n):
            if data == "ties":
                values = [str(generator.randrange(5)) for _ in range(columns)]
            else:
                values = ["%.6f" % generator.random() for _ in range(columns)]
            out.write(" ".join(values) + "\n")


def write_metafile(folder, data_path, n, method):
    names = ["memb.txt", "sched.txt", "dend.txt", "top.txt"]
    lines = [data_path] + [os.path.join(folder, name) for name in names]
    lines += [str(value) for value in (0, n, 10, 0, method, 10, 20)]
    path = os.path.join(folder, "job.meta")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")
    return path


def time_ours(host, library, metafile, threads, repeats):
    env = dict(os.environ)
    env.pop("GROVELINK_THREADS", None)
    if threads:
        env["GROVELINK_THREADS"] = str(threads)
    best, peak = None, 0.0
    for _ in range(repeats):
        # GNU time reports the call's own peak: a child forked from this
        # process would count the interpreter's pages from before its exec.
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", host, library, metafile], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            return None, None
        best = seconds if best is None else min(best, seconds)
        peak = max(peak, int(done.stderr.split()[-1]) / 1024.0)
    return best, peak


def time_peer(call, rows, repeats):
    best, peak = None, 0.0
    for _ in range(repeats):
        read_end, write_end = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(read_end)
            start = time.perf_counter()
            call(rows)
            os.write(write_end, repr(time.perf_counter() - start).encode())
            os._exit(0)
        os.close(write_end)
        with os.fdopen(read_end) as result:
            text = result.read()
        _, status, usage = os.wait4(pid, 0)
        if status != 0 or not text:
            return None, None
        seconds = float(text)
        best = seconds if best is None else min(best, seconds)
        peak = max(peak, usage.ru_maxrss / 1024.0)
    return best, peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--sizes", default="2000,10000,20000")
    parser.add_argument("--data", default="uniform,ties")
    parser.add_argument("--methods", default="0,1,2,3,4")
    parser.add_argument("--repeats", type=int, default=2)
    parser.add_argument("--folder", default="/tmp/grovelink-side-by-side")
    options = parser.parse_args()
    os.makedirs(options.folder, exist_ok=True)
    cores = os.cpu_count() or 1

    print(f"Cores: {cores}. Ours: whole main1 calls through the host; peers: the linkage call on rows in memory.")
    print()
    print("| data | n | method | ours, 1 thread s | ours, %d threads s | our peak MB | triangle MB | peak / triangle "
          "| fastest peer | peer s | peer peak MB | ours / peer (1 thread) | ours / peer (%d threads) |" % (cores, cores))
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    sys.stdout.flush()
    for data in options.data.split(","):
        for n in [int(size) for size in options.sizes.split(",")]:
            data_path = os.path.join(options.folder, f"{data}_{n}.txt")
            write_rows(data_path, data, n)
            rows = numpy.loadtxt(data_path)
            triangle_mb = 8.0 * n * (n - 1) / 2 / (1024 * 1024)
            repeats = options.repeats if n <= 10000 else 1
            for method in [int(code) for code in options.methods.split(",")]:
                metafile = write_metafile(options.folder, data_path, n, method)
                one, one_peak = time_ours(options.host, options.library, metafile, 1, repeats)
                every, every_peak = time_ours(options.host, options.library, metafile, 0, repeats)
                if one is None or every is None:
                    print(f"| {data} | {n} | {method} | failed | | | | | | | | | |")
                    continue
                peak = max(one_peak, every_peak)
                fastest = None
                for name, call in peers_for(method):
                    seconds, peer_peak = time_peer(call, rows, repeats)
                    if seconds is not None and (fastest is None or seconds < fastest[1]):
                        fastest = (name, seconds, peer_peak)
                row = (f"| {data} | {n} | {method} {METHOD_NAMES[method]} | {one:.3f} | {every:.3f} | {peak:.0f} "
                       f"| {triangle_mb:.0f} | {peak / triangle_mb:.2f} |")
                if fastest:
                    name, seconds, peer_peak = fastest
                    row += f" {name} | {seconds:.3f} | {peer_peak:.0f} | {one / seconds:.2f} | {every / seconds:.2f} |"
                else:
                    row += " none computes it | | | | |"
                print(row)
                sys.stdout.flush()
            os.remove(data_path)
    for name in ("job.meta", "memb.txt", "sched.txt", "dend.txt", "top.txt"):
        path = os.path.join(options.folder, name)
        if os.path.exists(path):
            os.remove(path)


if __name__ == "__main__":
    main()

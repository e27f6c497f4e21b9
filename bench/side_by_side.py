#!/usr/bin/python3
"""grovelink's whole main1 calls side by side with the hierarchical
clustering of scipy and fastcluster, on the same objects, in one run.

    side_by_side.py --host HOST --library LIB [--timer TIMER]
                    [--sizes 2000,10000,20000] [--data uniform,ties]
                    [--inputs rows,matrix] [--methods 0,1,2,3,4]
                    [--repeats 3] [--large-repeats R] [--folder DIR]
                    [--loader-repeats 1] [--page PAGE]

Ours is the whole main1 call (reading the data file, the distances, the
merges and the four result files), timed by main1_timer (TIMER; by default
bench/main1_timer of HOST's build), which loads the library once and calls
main1 again and again: the call alone, as the peers are timed on data
already in memory. Each call's large tables are fresh memory, as in a
process of its own. Ours runs once capped at one thread
(GROVELINK_THREADS=1) and once on every processor this process may run on.
Our peak memory is measured apart, by GNU time on one call through HOST per
number of threads.

A peer is timed on the data already in memory, in a child process of its
own so that its peak memory is its own (with the interpreter, numpy and the
data this script holds). The peers follow their own tie rules, so only
their times compare. They are reference points: the libraries never use
them.

Inputs: "rows", the rows' text for ours and the same rows read from it for
the peers; "matrix", the Euclidean distances of the same rows, rounded to
six decimals, written as a square distance matrix for ours and given to the
peers condensed, the same doubles (the file takes 9 bytes a number: 3.6 GB
at n = 20,000).

A matrix file is also read by numpy's loaders, numpy.loadtxt and
numpy.fromfile, each to the condensed distances in a child of its own:
the fastest of them with fastcluster's time is what a user who holds the
file pays, against ours, which reads it too. They read the text at well
under 100 MB/s, a minute a call at n = 20,000, so each is timed
--loader-repeats times (1 unless given).

Each repeat runs ours on one thread, ours on every processor, then every
peer, so that the other work of a shared machine falls on all of them
alike. A time is the best of the repeats (--repeats at n <= 10,000,
--large-repeats above; both 3 unless given); read the ratios more than the
seconds.

--page PAGE writes the results page (docs/speed-results.md): the date and
the machine of the run, the table, and each goal of GOALS with its
measured figure from this run.
"""
import argparse
import datetime
import os
import platform
import random
import subprocess
import sys
import time

try:
    import numpy
    import scipy.cluster.hierarchy as scipy_hierarchy
    import scipy.spatial.distance as scipy_distance
    import fastcluster
except ImportError as missing:
    sys.exit(f"side_by_side.py needs python3-numpy, python3-scipy and python3-fastcluster: {missing}")

METHOD_NAMES = {0: "single", 1: "complete", 2: "average within", 3: "average between", 4: "dispersion"}
# The peers' methods that compute what ours do: single, complete and average
# (between groups) linkage. Nothing of theirs computes methods 2 and 4.
PEER_METHOD = {0: "single", 1: "complete", 3: "average"}
RESULT_FILES = ("memb.txt", "sched.txt", "dend.txt", "top.txt")
# The metafile's input kinds: raw data rows and a distance matrix.
INPUT_KIND = {"rows": 0, "matrix": 2}


def processors():
    """The processors this process may run on, as grovelink counts them."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def peers_for(method, data_input):
    """The peers' calls for one method, each (peer, call name, call): the
    fastest of fastcluster's calls counts as fastcluster's time."""
    name = PEER_METHOD.get(method)
    if name is None:
        return []
    peers = [
        ("fastcluster", "linkage", lambda data: fastcluster.linkage(data, method=name)),
        ("scipy", "linkage", lambda data: scipy_hierarchy.linkage(data, method=name)),
    ]
    if name == "single" and data_input == "rows":
        peers.insert(0, ("fastcluster", "linkage_vector",
                         lambda rows: fastcluster.linkage_vector(rows, method="single")))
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


def rounded_distances(rows):
    """The rows' Euclidean distances, condensed, each rounded to the double
    nearest a number of six decimals: "%.6f" writes that number exactly, and
    a correctly rounded reader reads back the same double."""
    return numpy.rint(scipy_distance.pdist(rows) * 1e6) / 1e6


def write_matrix(path, condensed, n):
    """The square distance matrix of the condensed distances, row by row."""
    objects = numpy.arange(n)
    # Where each object's distances to the later objects start.
    starts = objects * n - objects * (objects + 1) // 2
    line = numpy.empty(n)
    with open(path, "w") as out:
        for i in range(n):
            earlier = objects[:i]
            line[:i] = condensed[starts[:i] + i - earlier - 1]
            line[i] = 0.0
            line[i + 1:] = condensed[starts[i]:starts[i] + n - i - 1]
            numpy.savetxt(out, line[numpy.newaxis], fmt="%.6f")


def write_metafile(folder, data_path, data_input, n, method):
    lines = [data_path] + [os.path.join(folder, name) for name in RESULT_FILES]
    columns = n if data_input == "matrix" else 10
    lines += [str(value) for value in (INPUT_KIND[data_input], n, columns, 0, method, 10, 20)]
    path = os.path.join(folder, f"job_{data_input}_{method}.meta")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")
    return path


class Main1Timer:
    """main1_timer: the library loaded once, main1 timed call by call."""

    def __init__(self, timer, library):
        self.process = subprocess.Popen([timer, library], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1)

    def seconds(self, metafile, threads):
        """The seconds of one call on `threads` threads (0: every
        processor), or None when main1 did not return 0."""
        self.process.stdin.write(f"{threads} {metafile}\n")
        self.process.stdin.flush()
        reply = self.process.stdout.readline().split()
        if len(reply) != 2:
            sys.exit("main1_timer ended unexpectedly")
        return float(reply[0]) if reply[1] == "0" else None

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def peak_of_ours(host, library, metafile, threads):
    """The peak resident MB of one call through the host, or None."""
    env = dict(os.environ)
    env.pop("GROVELINK_THREADS", None)
    if threads:
        env["GROVELINK_THREADS"] = str(threads)
    # GNU time reports the call's own peak: a child forked from this
    # process would count the interpreter's pages from before its exec.
    done = subprocess.run(["/usr/bin/time", "-f", "%M", host, library, metafile], env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        return None
    return int(done.stderr.split()[-1]) / 1024.0


def time_peer(call, data):
    """The seconds and peak resident MB of one call in a child, or None."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_end)
        start = time.perf_counter()
        call(data)
        os.write(write_end, repr(time.perf_counter() - start).encode())
        os._exit(0)
    os.close(write_end)
    with os.fdopen(read_end) as result:
        text = result.read()
    _, status, usage = os.wait4(pid, 0)
    if status != 0 or not text:
        return None
    return float(text), usage.ru_maxrss / 1024.0


class Best:
    """The best seconds of a kind of call over the repeats, and its peak
    resident MB; failed once any call of the kind failed."""

    def __init__(self):
        self.seconds = None
        self.peak = 0.0
        self.failed = False

    def add(self, seconds, peak=None):
        if seconds is None:
            self.failed = True
            return
        self.seconds = seconds if self.seconds is None else min(self.seconds, seconds)
        if peak is not None:
            self.peak = max(self.peak, peak)

    def ok(self):
        return not self.failed and self.seconds is not None


class Row:
    """One row of the table: ours on one thread and on every processor,
    each peer's fastest call, and for a matrix file the fastest loader."""

    def __init__(self, data_input, data, n, method, one, every, fastest, loader):
        self.data_input, self.data, self.n, self.method = data_input, data, n, method
        self.one, self.every, self.fastest, self.loader = one, every, fastest, loader

    def ours_ok(self):
        return self.one.ok() and self.every.ok()

    def peak(self):
        return max(self.one.peak, self.every.peak)

    def triangle_mb(self):
        return 8.0 * self.n * (self.n - 1) / 2 / (1024 * 1024)

    def fastest_peer(self):
        """The seconds of the fastest peer's fastest call, or None."""
        times = [best.seconds for _, best in self.fastest.values()]
        return min(times) if times else None

    def with_loader(self):
        """The fastest loader's seconds and fastcluster's, or None."""
        if self.loader is None or "fastcluster" not in self.fastest:
            return None
        return self.loader[1].seconds + self.fastest["fastcluster"][1].seconds

    def where(self):
        return f"{self.data_input}, {self.data}, n = {self.n:,}, method {self.method}"


def matrix_loaders(n):
    """numpy's readers of a square matrix file, each as far as the
    condensed distances that fastcluster takes."""
    def condensed(square):
        return scipy_distance.squareform(square, checks=False)
    return [
        ("numpy.loadtxt", lambda path: condensed(numpy.loadtxt(path, ndmin=2))),
        ("numpy.fromfile", lambda path: condensed(numpy.fromfile(path, sep=" ").reshape(n, n))),
    ]


def measure_loaders(path, n, repeats):
    """The fastest loader of a matrix file: (name, Best), or None."""
    fastest = None
    for name, call in matrix_loaders(n):
        best = Best()
        for _ in range(repeats):
            measured = time_peer(call, path)
            if measured:
                best.add(*measured)
            else:
                best.add(None)
        if best.ok() and (fastest is None or best.seconds < fastest[1].seconds):
            fastest = (name, best)
    return fastest


def measure(timer, options, metafile, method, data_input, data, repeats):
    """Ours on one thread and on every processor, and each peer's calls,
    in turns, `repeats` times."""
    ours = {1: Best(), 0: Best()}
    peers = peers_for(method, data_input)
    peer_best = [Best() for _ in peers]
    for _ in range(repeats):
        for threads, best in ours.items():
            best.add(timer.seconds(metafile, threads))
        for (_, _, call), best in zip(peers, peer_best):
            measured = time_peer(call, data)
            if measured:
                best.add(*measured)
            else:
                best.add(None)
    for threads, best in ours.items():
        if not best.failed:
            peak = peak_of_ours(options.host, options.library, metafile, threads)
            if peak is None:
                best.add(None)
            else:
                best.peak = peak
    # Each peer's fastest call.
    fastest = {}
    for (peer, call_name, _), best in zip(peers, peer_best):
        if best.failed:
            continue
        if peer not in fastest or best.seconds < fastest[peer][1].seconds:
            fastest[peer] = (call_name, best)
    return ours[1], ours[0], fastest


def ratio_cell(one, every, seconds):
    if seconds is None:
        return ""
    return f"{one.seconds / seconds:.2f} / {every.seconds / seconds:.2f}"


def table_header(count):
    return ("| input | data | n | method | ours, 1 thread s | ours, %d threads s | our peak MB | triangle MB "
            "| our peak / triangle | fastcluster s | fastcluster peak MB | scipy s | scipy peak MB "
            "| ours / fastcluster (1 / %d threads) | ours / scipy (1 / %d threads) "
            "| matrix loader s | ours / (loader + fastcluster) (1 / %d threads) |\n"
            "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|" % (count, count, count, count))


def table_row(row):
    start = f"| {row.data_input} | {row.data} | {row.n} | {row.method} {METHOD_NAMES[row.method]} |"
    if not row.ours_ok():
        return start + " failed |" + " |" * 13
    triangle_mb = row.triangle_mb()
    cells = [f"{row.one.seconds:.3f}", f"{row.every.seconds:.3f}", f"{row.peak():.0f}", f"{triangle_mb:.0f}",
             f"{row.peak() / triangle_mb:.2f}"]
    for peer in ("fastcluster", "scipy"):
        if peer in row.fastest:
            call_name, best = row.fastest[peer]
            mark = "*" if call_name == "linkage_vector" else ""
            cells += [f"{best.seconds:.3f}{mark}", f"{best.peak:.0f}"]
        else:
            cells += ["", ""]
    for peer in ("fastcluster", "scipy"):
        best = row.fastest.get(peer)
        cells.append(ratio_cell(row.one, row.every, best[1].seconds if best else None))
    cells.append(f"{row.loader[1].seconds:.3f} ({row.loader[0]})" if row.loader else "")
    cells.append(ratio_cell(row.one, row.every, row.with_loader()))
    return start + "".join(f" {cell} |" for cell in cells)


# The goals the results page checks, each (text, the values it judges as
# (value, row) pairs, the limit, whether a value must stay at or below the
# limit (else at or above it)).
def rows_with_peer(rows, data_input="rows", least_n=0):
    return [row for row in rows if row.ours_ok() and row.data_input == data_input and row.n >= least_n
            and row.fastest_peer() is not None]


def raw_row_peaks(rows, methods):
    return [(row.peak() / row.triangle_mb(), row) for row in rows
            if row.ours_ok() and row.data_input == "rows" and row.n >= 10000 and row.method in methods]


def against_method_3(rows):
    """Methods 2 and 4 over method 3 on the same input, data and n, on one
    thread and on every processor."""
    third = {(row.data_input, row.data, row.n): row for row in rows if row.method == 3 and row.ours_ok()}
    values = []
    for row in rows:
        base = third.get((row.data_input, row.data, row.n))
        if row.method in (2, 4) and row.ours_ok() and base:
            values += [(row.one.seconds / base.one.seconds, row), (row.every.seconds / base.every.seconds, row)]
    return values


GOALS = [
    ("one thread: every method a peer computes ≤ 0.7 × the fastest peer, raw rows, every size",
     lambda rows: [(row.one.seconds / row.fastest_peer(), row) for row in rows_with_peer(rows)], 0.7, True),
    ("one thread: complete linkage ≤ 0.5 × the fastest peer, raw rows, n ≥ 10,000",
     lambda rows: [(row.one.seconds / row.fastest_peer(), row) for row in rows_with_peer(rows, least_n=10000)
                   if row.method == 1], 0.5, True),
    ("every processor: every method a peer computes ≤ 0.5 × the fastest peer, raw rows, n ≥ 10,000",
     lambda rows: [(row.every.seconds / row.fastest_peer(), row) for row in rows_with_peer(rows, least_n=10000)],
     0.5, True),
    ("n = 20,000: methods 1 to 4 at least 1.6 × faster on every processor than on one, raw rows",
     lambda rows: [(row.one.seconds / row.every.seconds, row) for row in rows
                   if row.ours_ok() and row.data_input == "rows" and row.n == 20000 and 1 <= row.method <= 4],
     1.6, False),
    ("methods 2 and 4 ≤ 1.15 × method 3 (same input, data and n; one thread and every processor)",
     against_method_3, 1.15, True),
    ("peak memory on raw rows, n ≥ 10,000: complete linkage ≤ 0.55 × the triangle",
     lambda rows: raw_row_peaks(rows, (1,)), 0.55, True),
    ("peak memory on raw rows, n ≥ 10,000: methods 2 to 4 ≤ 0.35 × the triangle",
     lambda rows: raw_row_peaks(rows, (2, 3, 4)), 0.35, True),
    ("matrix files, every processor: faster than the fastest numpy loader with fastcluster",
     lambda rows: [(row.every.seconds / row.with_loader(), row) for row in rows
                   if row.ours_ok() and row.with_loader() is not None], 1.0, True),
]


def goal_line(text, values, limit, at_most):
    """The goal's row of the page: its worst value, where, and whether
    every value meets it."""
    if not values:
        return f"| {text} | not measured in this run | |"
    worst = max(values, key=lambda pair: pair[0]) if at_most else min(values, key=lambda pair: pair[0])
    met = all(value <= limit if at_most else value >= limit for value, _ in values)
    return f"| {text} | {worst[0]:.2f} ({worst[1].where()}) | {'yes' if met else 'no'} |"


def machine_text(count):
    model = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2 ** 30
    return f"{model}, {os.cpu_count()} processors of which this run may use {count}, {memory:.0f} GiB"


def build_text():
    """The commit the measured build comes from, as git tells it, or
    "unknown" outside a git checkout."""
    here = os.path.dirname(os.path.abspath(__file__))
    done = subprocess.run(["git", "-C", here, "describe", "--always", "--dirty"], capture_output=True, text=True)
    return done.stdout.strip() if done.returncode == 0 and done.stdout.strip() else "unknown"


def load_text():
    return " / ".join(f"{value:.1f}" for value in os.getloadavg()) if hasattr(os, "getloadavg") else "unknown"


def write_page(path, rows, count, started, start_load, command, build):
    """The results page: what was run, where and when, the goals with
    their figures, and the table."""
    lines = [
        "# grovelink: speed results",
        "",
        "This page is written by `scripts/bench results-page` from one run; run it again",
        "rather than edit it. How the search is built and why its files are exact is",
        "in [speed.md](speed.md).",
        "",
        f"- Run on {started:%Y-%m-%d}, {machine_text(count)}; load average (1 / 5 / 15 minutes) "
        f"{start_load} at the start, {load_text()} at the end.",
        f"- Command: `{command}`; the source at commit {build}.",
        f"- Peers: scipy {scipy_version()}, fastcluster {fastcluster.__version__}, numpy {numpy.__version__}.",
        "- Ours is the whole `main1` call (reading the data file, the distances, the merges, the four result",
        "  files), the library loaded once; the peers are the linkage call on the data in memory, and for a",
        "  matrix file also the fastest of numpy's loaders (`numpy.loadtxt`, `numpy.fromfile`) reading it to",
        "  the condensed distances. Each repeat runs ours on one thread, ours on every processor, then the",
        "  peers, in turns; each time is the best of the repeats. The machine may be shared: read the ratios,",
        "  each from this one run, more than the seconds. Peaks are resident memory (GNU time for ours).",
        "",
        "## Goals",
        "",
        "The worst figure of this run for each goal, and where it was measured.",
        "",
        "| goal | worst measured | met |",
        "|---|---|---|",
    ]
    lines += [goal_line(text, values(rows), limit, at_most) for text, values, limit, at_most in GOALS]
    lines += [
        "",
        "## Side by side",
        "",
        "\\* fastcluster's `linkage_vector`, faster there than its `linkage`. Methods 2 and 4 have no peer.",
        "",
        table_header(count),
    ]
    lines += [table_row(row) for row in rows]
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def scipy_version():
    import scipy
    return scipy.__version__


def page_command(options, large_repeats):
    """The command that measures what the page shows, every choice spelt out."""
    return (f"scripts/bench results-page --sizes {options.sizes} --data {options.data} --inputs {options.inputs} "
            f"--methods {options.methods} --repeats {options.repeats} --large-repeats {large_repeats} "
            f"--loader-repeats {options.loader_repeats}")


def default_timer(host):
    return os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(host))), "bench", "main1_timer")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--timer", help="main1_timer (default: bench/main1_timer of the host's build)")
    parser.add_argument("--sizes", default="2000,10000,20000")
    parser.add_argument("--data", default="uniform,ties")
    parser.add_argument("--inputs", default="rows,matrix")
    parser.add_argument("--methods", default="0,1,2,3,4")
    parser.add_argument("--repeats", type=int, default=3, help="calls of each kind at n <= 10,000")
    parser.add_argument("--large-repeats", type=int, help="calls of each kind above n = 10,000 (default: --repeats)")
    parser.add_argument("--folder", default="/tmp/grovelink-side-by-side")
    parser.add_argument("--loader-repeats", type=int, default=1, help="calls of each matrix loader")
    parser.add_argument("--page", help="write the results page here")
    options = parser.parse_args()
    inputs = options.inputs.split(",")
    if any(name not in INPUT_KIND for name in inputs):
        parser.error("--inputs takes rows and matrix")
    timer_path = options.timer or default_timer(options.host)
    if not os.access(timer_path, os.X_OK):
        sys.exit(f"side_by_side.py: no main1_timer at {timer_path} (give --timer)")
    large_repeats = options.large_repeats if options.large_repeats else options.repeats
    os.makedirs(options.folder, exist_ok=True)
    count = processors()
    started, start_load, build = datetime.datetime.now(datetime.timezone.utc), load_text(), build_text()
    timer = Main1Timer(timer_path, os.path.abspath(options.library))

    print(f"Processors: {count}. Ours: whole main1 calls, the library loaded once; peers: the linkage call on "
          "the data in memory, and for a matrix file the fastest numpy loader. Best of the repeats, in turns. "
          "* fastcluster's linkage_vector, faster there than its linkage.")
    print()
    print(table_header(count))
    sys.stdout.flush()
    rows = []
    for data in options.data.split(","):
        for n in [int(size) for size in options.sizes.split(",")]:
            rows_path = os.path.join(options.folder, f"{data}_{n}.txt")
            write_rows(rows_path, data, n)
            peer_rows = numpy.loadtxt(rows_path, ndmin=2)
            repeats = options.repeats if n <= 10000 else large_repeats
            for data_input in [name for name in ("rows", "matrix") if name in inputs]:
                loader = None
                if data_input == "rows":
                    data_path, peer_data = rows_path, peer_rows
                else:
                    # Held only while the matrix is measured, so that the
                    # peers' peaks on rows do not count it.
                    data_path = os.path.join(options.folder, f"{data}_{n}_matrix.txt")
                    peer_data = rounded_distances(peer_rows)
                    write_matrix(data_path, peer_data, n)
                    loader = measure_loaders(data_path, n, options.loader_repeats)
                for method in [int(code) for code in options.methods.split(",")]:
                    metafile = write_metafile(options.folder, data_path, data_input, n, method)
                    one, every, fastest = measure(timer, options, metafile, method, data_input, peer_data, repeats)
                    rows.append(Row(data_input, data, n, method, one, every, fastest, loader))
                    print(table_row(rows[-1]))
                    sys.stdout.flush()
                    os.remove(metafile)
                if data_input == "matrix":
                    del peer_data
                    os.remove(data_path)
            os.remove(rows_path)
    timer.close()
    for name in RESULT_FILES:
        path = os.path.join(options.folder, name)
        if os.path.exists(path):
            os.remove(path)
    if options.page:
        write_page(options.page, rows, count, started, start_load, page_command(options, large_repeats), build)
        print(f"\nWrote {options.page}")


if __name__ == "__main__":
    main()

"""The command line: run a grovelink or netharvest job without writing a
metafile, and draw the dendrogram of any grovelink job.

    python3 -m grovelink_netharvest cluster DATA --method average --clusters 3 [--png tree.png]
    python3 -m grovelink_netharvest cluster - < distances.txt      (standard input)
    python3 -m grovelink_netharvest dendrogram JOB.meta --png tree.png
    python3 -m grovelink_netharvest harvest NETWORK EPOCH_LOG EPOCH_RECORDS --epochs 3 --records-per-epoch 4 ...
"""

from __future__ import annotations

import argparse
import contextlib
import os
import re
import signal
import sys
import threading
import warnings
from typing import Any, Dict, Iterator, List, Optional, Sequence, TextIO, Union

import numpy as np
import numpy.typing as npt

from .folder_lock import FolderInUse
from .grovelink import INPUT_KINDS, MEASURES, METHODS, ClusterResult, ClusterWarning, cluster, read_job
from .library import CallInterrupted, LibraryNotFound, Main1Failed, remove_folder
from .netharvest import Harvest, harvest
from .version import __version__

# Longer listings are shortened to their ends.
LONGEST_LISTING = 40
MEMBERS_SHOWN = 16


def read_data_file(path: str, input_kind: Optional[str], skip_header: bool = False) -> npt.NDArray[np.float64]:
    """The numbers of a text file (or of standard input for "-"): one object
    per line, numbers separated by blanks or commas; lines starting with #
    and empty lines are skipped, and with `skip_header` the first other line
    too (a CSV file's header). As numpy's loadtxt reads it, a file of one
    number per line, or of one line, is a 1-D vector, which cluster() takes
    for condensed distances unless the input kind says otherwise. Errors
    name the file and the line."""
    name = "standard input" if path == "-" else path
    try:
        return _read_numbers(path, name, input_kind, skip_header)
    except UnicodeDecodeError as error:
        raise ValueError(f"{name}: not a text file: byte 0x{error.object[error.start]:02x} at byte {error.start} "
                         f"is not UTF-8 text") from None
    except OSError as error:
        raise ValueError(f"{name}: cannot be read: {error.strerror or error}") from None


def _read_numbers(path: str, name: str, input_kind: Optional[str], skip_header: bool) -> npt.NDArray[np.float64]:
    rows: List[List[float]] = []
    header_due = skip_header
    with contextlib.ExitStack() as opened:
        source = sys.stdin if path == "-" else opened.enter_context(open(path, encoding="utf-8"))
        for number, line in enumerate(source, 1):
            fields = line.replace(",", " ").split()
            if not fields or fields[0].startswith("#"):
                continue
            if header_due:
                header_due = False
                continue
            try:
                values = [float(field) for field in fields]
            except ValueError as error:
                hint = "; if it is a header line, give --skip-header" if not rows and not skip_header else ""
                raise ValueError(f"{name}, line {number}: {error}{hint}") from None
            bad = next((field for field, value in zip(fields, values) if not np.isfinite(value)), None)
            if bad is not None:
                raise ValueError(f"{name}, line {number}: {bad!r} is not a finite number")
            rows.append(values)
    one_dimensional = len(rows) == 1 or all(len(row) == 1 for row in rows)
    if input_kind == "condensed_distances" or (input_kind is None and one_dimensional):
        return np.array([value for row in rows for value in row])
    if len({len(row) for row in rows}) > 1:
        raise ValueError(f"{name}: lines hold different numbers of values "
                         f"({', '.join(str(length) for length in sorted({len(row) for row in rows}))})")
    return np.array(rows)


def _members(objects: Any) -> str:
    objects = [str(obj) for obj in objects]
    if len(objects) > MEMBERS_SHOWN:
        return " ".join(objects[:MEMBERS_SHOWN]) + f" ... (+{len(objects) - MEMBERS_SHOWN} more)"
    return " ".join(objects)


def print_cluster_result(result: ClusterResult, out: Optional[TextIO] = None) -> None:
    out = out or sys.stdout
    n = result.object_count
    print(f"grovelink: {n} objects, {result.method_title}, {result.measure_title}", file=out)
    print("\nmerges (heights with six decimals):", file=out)
    print(f"{'step':>6}  {'receiving':>9}  {'absorbed':>8}  {'height':>12}", file=out)
    first = 0 if n - 1 <= LONGEST_LISTING else n - 1 - LONGEST_LISTING // 2
    if first:
        print(f"{'...':>6}  (steps 1 to {first} not shown)", file=out)
    for step in range(first, n - 1):
        receiving, absorbed = result.merges[step]
        print(f"{step + 1:>6}  {receiving:>9}  {absorbed:>8}  {result.schedule_heights[step]:>12.6f}", file=out)
    k = result.cluster_count
    if len(result.membership) == n:
        print(f"\nclusters at {k} clusters:", file=out)
        print(f"{'cluster':>7}  {'objects':>7}  members", file=out)
        for number in range(1, k + 1):
            members = np.flatnonzero(result.membership == number) + 1
            print(f"{number:>7}  {len(members):>7}  {_members(members)}", file=out)
    if result.top_clusters:
        print(f"\ntop-level clusters ({len(result.top_clusters)}), members in joining order:", file=out)
        print(f"{'cluster':>7}  {'objects':>7}  members", file=out)
        for number, members in enumerate(result.top_clusters, 1):
            print(f"{number:>7}  {len(members):>7}  {_members(members)}", file=out)
    if len(result.leaf_order):
        print(f"\nleaf order: {_members(result.leaf_order)}", file=out)


def print_harvest(sections: Harvest, out: Optional[TextIO] = None) -> None:
    out = out or sys.stdout
    print("netharvest: the six sections of the result column", file=out)
    print(f"{'section':>7}  {'name':<20}  {'lines':>5}  values", file=out)
    for number, (name, values) in enumerate(zip(Harvest._fields, sections), 1):
        text = [f"{value:.6f}" if values.dtype.kind == "f" else str(value) for value in values.tolist()]
        print(f"{number:>7}  {name:<20}  {len(values):>5}  {_members(text)}", file=out)


def _parser(prog: Optional[str] = None) -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog=prog or os.path.basename(sys.argv[0]) or "grovelink-netharvest",
                                     description="Run grovelink and netharvest jobs without writing a metafile.")
    parser.add_argument("--version", action="version", version=f"grovelink-netharvest {__version__}")
    commands = parser.add_subparsers(dest="command", required=True)

    run = commands.add_parser("cluster", help="hierarchical cluster analysis of a data file",
                              description="Clusters the objects of DATA (one object per line, numbers separated "
                                          "by blanks or commas; - for standard input) and prints the merges and "
                                          "the clusters.")
    run.add_argument("data", metavar="DATA")
    run.add_argument("--input-kind", choices=list(INPUT_KINDS), default=None,
                     help="what DATA holds (default: rows, one object's variables per line; condensed_distances "
                          "when every line holds one number, or there is one line, as cluster() reads a 1-D "
                          "vector)")
    run.add_argument("--method", default="average_between_groups",
                     help=f"linkage method: {', '.join(METHODS)} or average (= average_between_groups), "
                          f"or a code 0 to 4 (default: average_between_groups)")
    run.add_argument("--measure", default=None,
                     help=f"distance between rows: {', '.join(MEASURES)}, or a code 0 to 3 (default: euclidean)")
    run.add_argument("--metric", default=None, help="the same as --measure, by scipy's name")
    run.add_argument("--skip-header", action="store_true",
                     help="the first line of DATA that is not empty or a # comment is a header: skip it")
    run.add_argument("--clusters", type=int, default=None,
                     help="number of clusters of the membership (default: 2, or 1 for two objects)")
    run.add_argument("--top", type=int, default=None,
                     help="number of top-level clusters, the dendrogram's leaves (default: every object up to "
                          "30 objects, else 30)")
    run.add_argument("--lower-triangle", action="store_true",
                     help="cluster a matrix by the part below its diagonal as it stands, whatever lies above it "
                          "(by default a matrix whose two triangles differ is refused)")
    run.add_argument("--png", help="draw the dendrogram to this picture file (any format matplotlib writes)")
    run.add_argument("--keep", metavar="FOLDER", help="write the job's files (metafile, data, results) to FOLDER")
    run.add_argument("--library", help="path of the grovelink library")
    run.add_argument("--progress", action=argparse.BooleanOptionalAction, default=None,
                     help="show the progress of a run longer than about 2 s on standard error (by default when "
                          "standard error is a terminal)")

    draw = commands.add_parser("dendrogram", help="draw the dendrogram of a grovelink job that has run",
                               description="Reads the results of a grovelink job through its metafile (relative "
                                           "paths from the current folder, as main1 read them) and draws them.")
    draw.add_argument("metafile", metavar="METAFILE")
    draw.add_argument("--png", required=True, help="the picture file to write")
    draw.add_argument("--title", help="a title instead of method, measure and n")

    collect = commands.add_parser("harvest", help="collect a training run's numbers",
                                  description="Runs netharvest and prints the six sections of the result column.")
    collect.add_argument("network", metavar="NETWORK")
    collect.add_argument("epoch_log", metavar="EPOCH_LOG")
    collect.add_argument("epoch_records", metavar="EPOCH_RECORDS")
    collect.add_argument("--epochs", type=int, required=True, help="epoch_count")
    collect.add_argument("--records-per-epoch", type=int, required=True, help="records_per_epoch")
    collect.add_argument("--second", metavar="FILE", help="the second record file")
    collect.add_argument("--second-count", type=int, default=0, help="records taken from it")
    collect.add_argument("--third", metavar="FILE", help="the third record file")
    collect.add_argument("--third-count", type=int, default=0, help="records taken from it")
    collect.add_argument("--result", metavar="PATH", help="also keep the result column file here")
    collect.add_argument("--library", help="path of the netharvest library")
    return parser


# The names of the package's arguments, as each command's options and
# operands name them.
OPTION_NAMES = {
    "cluster": {"data": "DATA", "method": "--method", "measure": "--measure", "metric": "--metric",
                "cluster_count": "--clusters", "top_count": "--top", "input_kind": "--input-kind",
                "triangle": "--lower-triangle", "library": "--library", "folder": "--keep"},
    "dendrogram": {"metafile": "METAFILE", "top_count": "the job's top_count"},
    "harvest": {"network": "NETWORK", "epoch_log": "EPOCH_LOG", "epoch_records": "EPOCH_RECORDS",
                "epoch_count": "--epochs", "records_per_epoch": "--records-per-epoch", "second_records": "--second",
                "second_record_count": "--second-count", "third_records": "--third",
                "third_record_count": "--third-count", "result": "--result", "library": "--library"},
}

# What the package's messages advise, as the command line does it.
ADVICE = [
    ("input_kind='distance_matrix'", "--input-kind distance_matrix"),
    ("input_kind='rows'", "--input-kind rows"),
    ("Pass data.T (its transpose), or triangle='lower'", "Transpose the matrix, or give --lower-triangle,"),
    ("triangle='lower'", "--lower-triangle"),
    ("pass library=PATH (--library PATH on the command line)", "pass --library PATH"),
    ("scipy.spatial.distance.pdist(rows, measure)", "scipy.spatial.distance.pdist"),
]


def in_option_terms(message: str, command: str) -> str:
    """A message of the package as the command's own options say it: the
    argument it starts with, and the advice it gives."""
    names = OPTION_NAMES[command]
    match = re.match(r"([a-z_]+)(?=[: ])", message)
    if match and match.group(1) in names:
        message = names[match.group(1)] + message[match.end():]
    for api, option in ADVICE:
        message = message.replace(api, option)
    return message


def check_picture_path(path: str) -> None:
    """Refuses, before any job runs, a picture that could not be written:
    a folder that is missing or not writable, or a format matplotlib does
    not write."""
    if os.path.isdir(path):
        raise ValueError(f"--png: {path} is a folder")
    try:
        import matplotlib.figure
    except ImportError:
        raise ValueError("--png: drawing needs matplotlib (Debian: apt-get install python3-matplotlib)") from None
    extension = os.path.splitext(path)[1].lstrip(".").lower()
    formats = matplotlib.figure.Figure().canvas.get_supported_filetypes()
    if extension not in formats:
        raise ValueError(f"--png: matplotlib writes no {'.' + extension if extension else 'extension-less'} files; "
                         f"end the name in one of {', '.join('.' + name for name in sorted(formats))}")
    existed = os.path.exists(path)
    try:
        with open(path, "ab"):
            pass
    except OSError as error:
        raise ValueError(f"--png: cannot write {path}: {error.strerror}") from None
    if not existed:
        os.remove(path)


def _run_cluster(arguments: argparse.Namespace) -> None:
    input_kind = arguments.input_kind
    data = read_data_file(arguments.data, input_kind, arguments.skip_header)
    if input_kind is None and data.ndim == 1:
        name = "standard input" if arguments.data == "-" else arguments.data
        print(f"note: {name} holds one number per line (or one line): read as {len(data)} condensed distances, "
              f"as cluster() reads a 1-D vector; --input-kind rows reads one object per line", file=sys.stderr)
    if arguments.keep:
        try:
            os.makedirs(arguments.keep, exist_ok=True)
        except OSError as error:
            raise ValueError(f"folder: cannot make the folder {arguments.keep!r}: {error.strerror}") from None
    if arguments.png:
        check_picture_path(arguments.png)
    with warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always", ClusterWarning)
        result = cluster(data, _method_argument(arguments.method), _code_or_name(arguments.measure),
                         arguments.clusters, arguments.top, metric=_code_or_name(arguments.metric),
                         input_kind=input_kind,
                         triangle="lower" if arguments.lower_triangle else None, library=arguments.library,
                         folder=arguments.keep, progress=_shows_progress(arguments.progress))
    for warning in warned:
        print(f"warning: {in_option_terms(str(warning.message), 'cluster')}", file=sys.stderr)
    print_cluster_result(result)
    if arguments.png:
        print(f"\ndendrogram picture: {result.plot(arguments.png)}")


def _shows_progress(asked: Optional[bool]) -> bool:
    """--progress or --no-progress; by default progress shows on a terminal."""
    if asked is not None:
        return asked
    try:
        return sys.stderr is not None and sys.stderr.isatty()
    except (AttributeError, ValueError):
        return False


def _method_argument(text: str) -> Union[str, int]:
    return int(text) if text.lstrip("-").isdigit() else text


def _code_or_name(text: Optional[str]) -> Union[str, int, None]:
    return int(text) if text is not None and text.lstrip("-").isdigit() else text


class _Terminated(KeyboardInterrupt):
    """SIGTERM (or SIGHUP), raised as Ctrl-C's KeyboardInterrupt is, so that
    the command ends the same way and cleans up after itself."""


# The signal that ended the command, for its exit status (128 + the number).
_ending_signal: Dict[str, int] = {"number": int(signal.SIGINT)}


@contextlib.contextmanager
def _ending_signals_as_interrupts() -> Iterator[None]:
    """SIGTERM and SIGHUP raise an interrupt as Ctrl-C does: their default
    would end the process where it stands and leave the call's scratch
    folder behind. Only the main thread can take signals."""
    numbers = [getattr(signal, name) for name in ("SIGTERM", "SIGHUP") if hasattr(signal, name)]
    if threading.current_thread() is not threading.main_thread():
        yield
        return

    def interrupt(number: int, frame: Any) -> None:
        _ending_signal["number"] = number
        raise _Terminated()

    previous = {number: signal.signal(number, interrupt) for number in numbers}
    try:
        yield
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)


def main(argv: Optional[Sequence[str]] = None, prog: Optional[str] = None) -> int:
    """The command line; `prog` is how it was invoked (by default the
    program's file name, grovelink-netharvest once installed)."""
    parser = _parser(prog)
    arguments = parser.parse_args(argv)
    if arguments.command == "cluster" and arguments.measure is not None and arguments.metric is not None:
        parser.error("--measure and --metric name the same setting (--metric is scipy's name); give one of them")
    command = f"{parser.prog} {arguments.command}"
    _ending_signal["number"] = int(signal.SIGINT)
    try:
        with _ending_signals_as_interrupts():
            _run(arguments)
    except (ValueError, TypeError, OSError, ImportError, MemoryError) as error:
        # LibraryNotFound is an OSError; its message lists the paths tried,
        # FolderInUse a ValueError.
        message = in_option_terms(str(error), arguments.command)
        parser.exit(2, f"{command}: error: {message}\n")
    except Main1Failed as error:
        parser.exit(1, f"{command}: {error}\n")
    except CallInterrupted as interrupt:
        # The command ends at once, and main1 with it; its scratch folder
        # goes first.
        print(f"{command}: {_ending_words()}", file=sys.stderr, flush=True)
        sys.stdout.flush()
        if interrupt.scratch_folder:
            remove_folder(interrupt.scratch_folder)
        os._exit(128 + _ending_signal["number"])
    except KeyboardInterrupt:
        parser.exit(128 + _ending_signal["number"], f"{command}: {_ending_words()}\n")
    return 0


def _ending_words() -> str:
    return "interrupted" if _ending_signal["number"] == signal.SIGINT else \
        f"terminated ({signal.Signals(_ending_signal['number']).name})"


def _run(arguments: argparse.Namespace) -> None:
    if arguments.command == "cluster":
        _run_cluster(arguments)
    elif arguments.command == "dendrogram":
        check_picture_path(arguments.png)
        print(f"dendrogram picture: {read_job(arguments.metafile).plot(arguments.png, arguments.title)}")
    else:
        sections = harvest(arguments.network, arguments.epoch_log, arguments.epoch_records, arguments.epochs,
                           arguments.records_per_epoch, arguments.second, arguments.second_count,
                           arguments.third, arguments.third_count, library=arguments.library,
                           result=arguments.result)
        print_harvest(sections)


__all__ = ["main", "read_data_file", "print_cluster_result", "print_harvest", "in_option_terms", "LibraryNotFound",
           "FolderInUse"]

"""netharvest from Python: the numbers of a training run as named numpy
arrays.

harvest() checks its arguments, writes the metafile, calls netharvest's main1
and splits the result column into its six sections.
"""

from __future__ import annotations

import os
from typing import Any, Dict, Iterator, List, Mapping, NamedTuple, Optional, Sequence

import numpy as np
import numpy.typing as npt

from .aliases import PathArgument
from .library import (Main1Failed, call_main1, check_integer, find_library, load_main1, path_line, read_result_lines,
                      remove_folder, scratch_folder, write_metafile)

# One read of a netharvest metafile line holds 289 characters, its line end
# included.
LONGEST_PATH = 288

LARGEST_COUNT = 2 ** 31 - 1


class Harvest(NamedTuple):
    """The six sections of the result column, in order."""
    expanded_vector: npt.NDArray[np.int64]  # 1: ints, run markers filled in
    first_matrix_blocks: npt.NDArray[np.float64]  # 2: floats, (R - 1) x C per matrix pair
    epoch_errors: npt.NDArray[np.float64]  # 3: floats, the first real of each epoch row
    last_epoch_records: npt.NDArray[np.int64]  # 4: ints, field 3 of the last epoch's records
    second_records: npt.NDArray[np.int64]  # 5: ints, field 3
    third_records: npt.NDArray[np.int64]  # 6: ints, field 3


class HarvestFailed(Main1Failed):
    """netharvest refused the job or ended the run early (main1 returned
    -1). No result lines are read back from such a run: the result file is
    left as the library leaves it."""


def harvest(network: PathArgument, epoch_log: PathArgument, epoch_records: PathArgument, epoch_count: int,
            records_per_epoch: int, second_records: Optional[PathArgument] = None, second_record_count: int = 0,
            third_records: Optional[PathArgument] = None, third_record_count: int = 0, *,
            library: Optional[PathArgument] = None, result: Optional[PathArgument] = None) -> Harvest:
    """Runs netharvest over a training program's files and returns a Harvest
    of numpy arrays.

    network, epoch_log, epoch_records: paths of the network description file,
      the epoch log and the epoch record file.
    epoch_count, records_per_epoch: epochs taken from the log; the epoch
      record file holds records_per_epoch records per epoch, and the last
      epoch's are taken.
    second_records, third_records: paths of the further record files, needed
      when their counts are greater than 0.
    library: the path of the built library; by default NETHARVEST_LIBRARY,
      else the checkout's build folders (see find_library).
    result: where the result column file is written and left; by default a
      temporary file that is removed again. It must not be one of the files
      the run reads.

    Arguments are checked before the library runs (files that must exist,
    counts that must be integers from 0 to 2147483647, a result file that is
    not an input): TypeError or ValueError naming the argument. When main1
    returns -1 (a file ends early or holds something other than what is
    due, or the result file cannot be written), raises HarvestFailed.
    """
    counts = (check_integer(epoch_count, "epoch_count", 0, LARGEST_COUNT),
              check_integer(records_per_epoch, "records_per_epoch", 0, LARGEST_COUNT),
              check_integer(second_record_count, "second_record_count", 0, LARGEST_COUNT),
              check_integer(third_record_count, "third_record_count", 0, LARGEST_COUNT))
    inputs: Dict[str, Optional[PathArgument]] = {"network": network, "epoch_log": epoch_log,
                                                 "epoch_records": epoch_records}
    if counts[2] > 0:
        inputs["second_records"] = second_records
    if counts[3] > 0:
        inputs["third_records"] = third_records
    for argument, path in inputs.items():
        if path is None:
            raise ValueError(f"{argument}: a path is needed when its count is greater than 0")
        if isinstance(path, bool) or not isinstance(path, (str, bytes, os.PathLike)):
            raise TypeError(f"{argument} must be a path, not {type(path).__name__} {path!r}")
        if not os.path.isfile(path):
            raise ValueError(f"{argument}: no such file: {os.fspath(path)!r}")
    lines = {argument: path_line(path, LONGEST_PATH, argument) for argument, path in inputs.items()
             if path is not None}
    if result is not None:
        _check_result_path(result, inputs)
    main1 = load_main1(find_library("netharvest", library), "netharvest")
    with scratch_folder("netharvest-") as scratch:
        result_path = result if result is not None else os.path.join(scratch, "result.txt")
        # Line 10 is always read, line 11 only for a positive third count.
        metafile = os.path.join(scratch, "job.meta")
        write_metafile(metafile, list(counts) + [0, path_line(result_path, LONGEST_PATH, "result")] +
                       [lines[argument] for argument in ("network", "epoch_log", "epoch_records")] +
                       [lines.get("second_records", b""), lines.get("third_records", b"")])
        status = call_main1(main1, metafile, cleanup=lambda: remove_folder(scratch))
        # A failed run's result file is never read: it holds no whole
        # column, and it may be a file the call did not write at all.
        if status != 0:
            raise HarvestFailed(status, f"netharvest refused the job or ended the run early (main1 returned "
                                        f"{status}): a file ends early or holds something other than the blocks "
                                        f"and numbers due, or the result file cannot be written")
        written = read_result_lines(result_path)
    return split_sections(written, matrix_line_count(network), counts)


def _check_result_path(result: PathArgument, inputs: Mapping[str, Optional[PathArgument]]) -> None:
    """The result file must be one that can be made, and none of the files
    the run reads: netharvest would refuse it, and a result read back from
    it would be the input's own text."""
    if isinstance(result, bool) or not isinstance(result, (str, bytes, os.PathLike)):
        raise TypeError(f"result must be a path, not {type(result).__name__} {result!r}")
    if not os.path.isdir(os.path.dirname(os.path.abspath(result))):
        raise ValueError(f"result: the folder of {os.fspath(result)!r} does not exist")
    if os.path.isdir(result):
        raise ValueError(f"result: {os.fspath(result)!r} is a folder")
    if not os.path.exists(result):
        return
    for argument, path in inputs.items():
        if path is not None and os.path.samefile(result, path):
            raise ValueError(f"result: {os.fspath(result)!r} is the file given as {argument}, which the run "
                             f"reads; the result column needs a file of its own")


def split_sections(lines: List[str], matrix_lines: int, counts: Sequence[int]) -> Harvest:
    """Splits a complete result column into its six sections. Sections 3 to 6
    hold as many lines as their counts, section 2 `matrix_lines`, and
    section 1 the lines before them."""
    sizes = [matrix_lines] + [max(count, 0) for count in counts]
    first = len(lines) - sum(sizes)
    if first < 0:
        raise ValueError("the result column holds fewer lines than its counts")
    bounds = [0, first]
    for size in sizes:
        bounds.append(bounds[-1] + size)
    kinds = [np.int64, np.float64, np.float64, np.int64, np.int64, np.int64]
    sections: List[Any] = [np.array([float(line) if kind is np.float64 else int(line) for line in lines[start:end]],
                                    dtype=kind) for kind, start, end in zip(kinds, bounds, bounds[1:])]
    return Harvest(*sections)


def matrix_line_count(network: PathArgument) -> int:
    """Lines of section 2: (R - 1) x C for the first block of each matrix
    pair, found in the network description file as netharvest finds them.
    The first vector block's size N gives N - 1 pairs; they follow the
    expanded vector, the third vector block."""
    tokens = _tokens_of(network)
    _after(tokens, b"{BEGIN_VECTOR", network)
    next(tokens)  # the block's name
    pair_count = int(next(tokens)) - 1
    _after(tokens, b"{BEGIN_VECTOR", network)
    _after(tokens, b"{BEGIN_VECTOR", network)
    next(tokens)  # the expanded vector's name, which may be any token
    _after(tokens, b"END_VECTOR}", network)
    lines = 0
    for _ in range(pair_count):
        _after(tokens, b"{BEGIN_MATRIX", network)
        next(tokens)  # the block's name
        rows, columns = int(next(tokens)), int(next(tokens))
        if rows > 1 and columns > 0:
            lines += (rows - 1) * columns
        _after(tokens, b"{BEGIN_MATRIX", network)  # the pair's second block; its entries are numbers, never a marker
    return lines


def _after(tokens: Iterator[bytes], marker: bytes, path: PathArgument) -> None:
    for token in tokens:
        if token == marker:
            return
    raise ValueError(f"no {marker.decode()} in {os.fsdecode(path)}")


def _tokens_of(path: PathArgument) -> Iterator[bytes]:
    """The white-space separated tokens of a file, read in chunks."""
    with open(path, "rb") as file:
        rest = b""
        for chunk in iter(lambda: file.read(1 << 16), b""):
            tokens = (rest + chunk).split()
            rest = b"" if chunk[-1:].isspace() or not tokens else tokens.pop()
            yield from tokens
        if rest:
            yield rest

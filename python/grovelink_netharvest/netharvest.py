"""netharvest from Python: the numbers of a training run as named numpy
arrays.

harvest() checks its arguments, writes the metafile, calls netharvest's main1
and splits the result column into its six sections.
"""

import os
from typing import NamedTuple

import numpy as np

from .library import (Main1Failed, call_main1, check_integer, find_library, load_main1, path_line, read_result_lines,
                      remove_folder, scratch_folder, write_metafile)

# One read of a netharvest metafile line holds 289 characters, its line end
# included.
LONGEST_PATH = 288

LARGEST_COUNT = 2 ** 31 - 1


class Harvest(NamedTuple):
    """The six sections of the result column, in order."""
    expanded_vector: np.ndarray  # 1: ints, run markers filled in
    first_matrix_blocks: np.ndarray  # 2: floats, (R - 1) x C per matrix pair
    epoch_errors: np.ndarray  # 3: floats, the first real of each epoch row
    last_epoch_records: np.ndarray  # 4: ints, field 3 of the last epoch's records
    second_records: np.ndarray  # 5: ints, field 3
    third_records: np.ndarray  # 6: ints, field 3


SECTION_SOURCES = ["the network description file", "the network description file", "the epoch log",
                   "the epoch record file", "the second record file", "the third record file"]


class HarvestFailed(Main1Failed):
    """netharvest ended the run early. `lines` holds the result lines written
    before the fault; `section` is the section (1 to 6) that was cut short,
    or None when that cannot be told."""

    def __init__(self, status, lines, section, message):
        super().__init__(status, message)
        self.lines = lines
        self.section = section


def harvest(network, epoch_log, epoch_records, epoch_count, records_per_epoch, second_records=None,
            second_record_count=0, third_records=None, third_record_count=0, *, library=None, result=None):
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
      temporary file that is removed again.

    Arguments are checked before the library runs (files that must exist,
    counts that must be integers from 0 to 2147483647): TypeError or
    ValueError naming the argument. When the run ends early, raises
    HarvestFailed, saying which section was cut short and carrying the
    lines written before the fault.
    """
    counts = (check_integer(epoch_count, "epoch_count", 0, LARGEST_COUNT),
              check_integer(records_per_epoch, "records_per_epoch", 0, LARGEST_COUNT),
              check_integer(second_record_count, "second_record_count", 0, LARGEST_COUNT),
              check_integer(third_record_count, "third_record_count", 0, LARGEST_COUNT))
    inputs = {"network": network, "epoch_log": epoch_log, "epoch_records": epoch_records}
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
    lines = {argument: path_line(path, LONGEST_PATH, argument) for argument, path in inputs.items()}
    if result is not None and not os.path.isdir(os.path.dirname(os.path.abspath(result))):
        raise ValueError(f"result: the folder of {os.fspath(result)!r} does not exist")
    main1 = load_main1(find_library("netharvest", library), "netharvest")
    with scratch_folder("netharvest-") as scratch:
        result_path = result if result is not None else os.path.join(scratch, "result.txt")
        # Line 10 is always read, line 11 only for a positive third count.
        metafile = os.path.join(scratch, "job.meta")
        write_metafile(metafile, list(counts) + [0, path_line(result_path, LONGEST_PATH, "result")] +
                       [lines[argument] for argument in ("network", "epoch_log", "epoch_records")] +
                       [lines.get("second_records", b""), lines.get("third_records", b"")])
        status = call_main1(main1, metafile, cleanup=lambda: remove_folder(scratch))
        written = read_result_lines(result_path) if os.path.exists(result_path) else []
    if status != 0:
        raise _failure(status, written, network, counts)
    return split_sections(written, matrix_line_count(network), counts)


def split_sections(lines, matrix_lines, counts):
    """Splits a complete result column into its six sections. Sections 3 to 6
    hold as many lines as their counts, section 2 `matrix_lines`, and
    section 1 the lines before them."""
    sizes = _tail_sizes(matrix_lines, counts)
    first = len(lines) - sum(sizes)
    if first < 0:
        raise ValueError("the result column holds fewer lines than its counts")
    bounds = [0, first]
    for size in sizes:
        bounds.append(bounds[-1] + size)
    kinds = [np.int64, np.float64, np.float64, np.int64, np.int64, np.int64]
    return Harvest(*(np.array([float(line) if kind is np.float64 else int(line) for line in lines[start:end]],
                              dtype=kind)
                     for kind, start, end in zip(kinds, bounds, bounds[1:])))


def _tail_sizes(matrix_lines, counts):
    return [matrix_lines] + [max(count, 0) for count in counts]


def _failure(status, lines, network, counts):
    """A HarvestFailed saying which section the run was in when it ended."""
    # The sizes of the sections as far as the network file tells them; a
    # section whose size cannot be counted is where the run ended.
    sizes = []
    for count_lines in (expanded_vector_length, matrix_line_count):
        try:
            size = count_lines(network)
        except (ValueError, StopIteration):
            size = None
        if size is None:
            break
        sizes.append(size)
    if len(sizes) == 2:
        sizes += _tail_sizes(0, counts)[1:]
    # The first section whose lines are not all there. A section of no
    # lines (a count of 0) whose file still had to be read cannot be told
    # from the end of the section before it.
    ends = np.cumsum(sizes) if sizes else np.array([], dtype=np.int64)
    section = next((number for number, end in enumerate(ends, 1) if len(lines) < end), None)
    if section is None and len(sizes) < 6:
        section = len(sizes) + 1
    written = f"{len(lines)} result line{'s' if len(lines) != 1 else ''} written before the fault (in .lines)"
    if section is None:
        where = ("after the lines of every section with a count were written: a file read for a section "
                 "with a count of 0 (the epoch log's EPOCH marker) is short, or writing the result file failed")
    else:
        name = Harvest._fields[section - 1]
        before = sum(sizes[:section - 1])
        of_its = f" of its {sizes[section - 1]}" if section <= len(sizes) else ""
        where = (f"in section {section} ({name}, from {SECTION_SOURCES[section - 1]}): "
                 f"{len(lines) - before}{of_its} lines were written; "
                 f"the file ends early or holds something other than the blocks and numbers due")
    return HarvestFailed(status, lines, section, f"netharvest ended the run early (main1 returned {status}) {where}; "
                                                 f"{written}")


def matrix_line_count(network):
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


def expanded_vector_length(network):
    """Lines of section 1, counted as netharvest writes them: one per entry
    of the expanded vector, plus the indices that each run marker "..." fills
    in. None when the vector does not hold two whole entries."""
    tokens = _tokens_of(network)
    for _ in range(3):
        _after(tokens, b"{BEGIN_VECTOR", network)
    next(tokens)  # the name
    int(next(tokens))  # the size field
    previous = int(next(tokens))
    int(next(tokens))
    lines = 1
    for token in tokens:
        if token == b"END_VECTOR}":
            return lines if lines > 1 else None
        if token == b"...":
            index = int(next(tokens))
            lines += max(index - previous - 1, 0)
        else:
            index = _leading_integer(token)
        int(next(tokens))
        lines += 1
        previous = index
    return None


def _leading_integer(token):
    """An index read leniently, as a metafile count: its leading sign and
    digits, 0 when there are none."""
    text = token.decode("latin-1")
    sign = -1 if text[:1] == "-" else 1
    digits = ""
    for character in text[1:] if text[:1] in "+-" else text:
        if not character.isdigit():
            break
        digits += character
    return sign * int(digits) if digits else 0


def _after(tokens, marker, path):
    for token in tokens:
        if token == marker:
            return
    raise ValueError(f"no {marker.decode()} in {path}")


def _tokens_of(path):
    """The white-space separated tokens of a file, read in chunks."""
    with open(path, "rb") as file:
        rest = b""
        for chunk in iter(lambda: file.read(1 << 16), b""):
            tokens = (rest + chunk).split()
            rest = b"" if chunk[-1:].isspace() or not tokens else tokens.pop()
            yield from tokens
        if rest:
            yield rest

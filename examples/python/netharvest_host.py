"""A Python host for netharvest: collects a training run's numbers and
returns the six sections of the result column file as lists.

    python3 netharvest_host.py LIBRARY    # harvests examples/netharvest and prints the sections
"""

import os
import sys
import tempfile
from typing import NamedTuple

from main1_library import Main1Failed, load_main1, path_line, read_result_lines, write_metafile

# One read of a netharvest metafile line holds 289 characters, its line end
# included.
LONGEST_PATH = 288


class Harvest(NamedTuple):
    expanded_vector: list  # section 1: ints, runs filled in
    first_matrix_blocks: list  # section 2: floats, (R - 1) x C per matrix pair
    epoch_errors: list  # section 3: floats, the first real of each epoch row
    last_epoch_records: list  # section 4: ints, field 3 of the last epoch's records
    second_records: list  # section 5: ints, field 3
    third_records: list  # section 6: ints, field 3


def harvest(library, network, epoch_log, epoch_records, epoch_count, records_per_epoch,
            second_records=None, second_record_count=0, third_records=None, third_record_count=0, result=None):
    """Runs netharvest over the training program's files and returns a
    Harvest. The result column file goes to `result` when a path is given,
    else to a temporary folder that is removed again. Raises Main1Failed,
    with the lines written before the fault, when the run ends early."""
    main1 = library if callable(library) else load_main1(library)
    counts = (epoch_count, records_per_epoch, second_record_count, third_record_count)
    with tempfile.TemporaryDirectory() as temporary:
        result_path = result if result is not None else os.path.join(temporary, "result.txt")
        # Line 10 is always read, line 11 only for a positive third count.
        record_paths = [second_records or "", third_records or ""]
        metafile = os.path.join(temporary, "job.meta")
        write_metafile(metafile, list(counts) + [0] + [
            path_line(path, LONGEST_PATH) if path else b""
            for path in [result_path, network, epoch_log, epoch_records] + record_paths])
        status = main1(metafile)
        lines = read_result_lines(result_path) if os.path.exists(result_path) else []
    if status != 0:
        raise Main1Failed(status, lines)
    return split_sections(lines, matrix_line_count(network), counts)


def split_sections(lines, matrix_lines, counts):
    """Splits a complete result column into its six sections. Sections 3 to 6
    hold as many lines as their counts (none for a count of 0 or less),
    section 2 `matrix_lines`, and section 1 the lines before them."""
    tail = [matrix_lines] + [max(count, 0) for count in counts]
    first = len(lines) - sum(tail)
    if first < 0:
        raise ValueError("the result column holds fewer lines than its counts")
    bounds = [0, first]
    for size in tail:
        bounds.append(bounds[-1] + size)
    kinds = [int, float, float, int, int, int]
    return Harvest(*([kind(line) for line in lines[start:end]]
                     for kind, start, end in zip(kinds, bounds, bounds[1:])))


def matrix_line_count(network):
    """Lines of section 2: (R - 1) x C for the first block of each matrix
    pair, read from the network description file as netharvest reads it. The
    first vector block's size N gives N - 1 pairs; they follow the expanded
    vector, the third vector block."""
    tokens = _tokens_of(network)

    def after(marker):
        for token in tokens:
            if token == marker:
                return
        raise ValueError(f"no {marker.decode()} in {network}")

    after(b"{BEGIN_VECTOR")
    next(tokens)  # the block's name
    pair_count = int(next(tokens)) - 1
    after(b"{BEGIN_VECTOR")
    after(b"{BEGIN_VECTOR")
    next(tokens)  # the expanded vector's name, which may be any token
    after(b"END_VECTOR}")
    lines = 0
    for _ in range(pair_count):
        after(b"{BEGIN_MATRIX")
        next(tokens)  # the block's name
        rows, columns = int(next(tokens)), int(next(tokens))
        if rows > 1 and columns > 0:
            lines += (rows - 1) * columns
        after(b"{BEGIN_MATRIX")  # the pair's second block; its entries are numbers, never a marker
    return lines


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


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    example = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "netharvest")
    files = {name: os.path.join(example, name) for name in
             ("network.txt", "epochs.log", "epoch_records.txt", "test_records.txt", "extra_records.txt")}
    sections = harvest(sys.argv[1], files["network.txt"], files["epochs.log"], files["epoch_records.txt"],
                       epoch_count=3, records_per_epoch=4, second_records=files["test_records.txt"],
                       second_record_count=3, third_records=files["extra_records.txt"], third_record_count=2)
    for field, value in sections._asdict().items():
        print(f"{field}: {value}")

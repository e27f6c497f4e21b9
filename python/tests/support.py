"""Shared by the package's tests: the checkout's folders, running a metafile
through main1 directly, and scratch folders."""

import contextlib
import os
import shutil
import sys
import tempfile
import time
from pathlib import Path

PYTHON_FOLDER = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(PYTHON_FOLDER))

from grovelink_netharvest.library import find_library, load_main1  # noqa: E402

CHECKOUT = PYTHON_FOLDER.parent
EXAMPLES = CHECKOUT / "examples"


@contextlib.contextmanager
def inside(folder):
    previous = os.getcwd()
    os.chdir(folder)
    try:
        yield folder
    finally:
        os.chdir(previous)


@contextlib.contextmanager
def example_copy(name):
    """A scratch copy of examples/NAME, removed afterwards."""
    with tempfile.TemporaryDirectory() as scratch:
        folder = Path(scratch) / name
        shutil.copytree(EXAMPLES / name, folder)
        yield folder


def run_metafile(library_name, folder, metafile="job.meta"):
    """Calls main1 on FOLDER/METAFILE from inside FOLDER, as main1-host run
    there would; returns main1's status."""
    main1 = load_main1(find_library(library_name), library_name)
    with inside(folder):
        return main1(metafile)


def write_grovelink_job(folder, data_text, settings):
    """A metafile job.meta naming data.txt and the four result files of
    FOLDER, with the seven settings from input_kind to top_count."""
    (Path(folder) / "data.txt").write_text(data_text)
    names = ["data.txt", "membership.txt", "schedule.txt", "dendrogram.txt", "top_clusters.txt"]
    (Path(folder) / "job.meta").write_text("\n".join(names + [str(value) for value in settings]) + "\n")


def wait_for_file(path, process, timeout=120):
    """Waits until `path` exists, as long as `process` runs; fails the test
    with the process's output when it ends first or the time is up."""
    deadline = time.monotonic() + timeout
    while not Path(path).exists():
        if process.poll() is not None or time.monotonic() > deadline:
            process.kill()
            out, err = process.communicate()
            raise AssertionError(f"{path} never appeared; the process said:\n{out}{err}")
        time.sleep(0.01)

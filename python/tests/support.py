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

from grovelink_netharvest.library import LibraryNotFound, find_library, library_file_name, load_main1  # noqa: E402

CHECKOUT = PYTHON_FOLDER.parent
EXAMPLES = CHECKOUT / "examples"


def set_build_variables():
    """ctest names the build under test in the environment; run without it
    (python3 -m unittest in this folder), the tests take the build the
    package finds by itself, build/ of scripts/test and scripts/test-python
    before build-demo/, and name it the same way, for themselves and for
    the programs they start."""
    try:
        build = find_library("grovelink").resolve().parent.parent
    except LibraryNotFound:
        print(f"no build of the libraries in {CHECKOUT}: scripts/test-python builds what these tests need",
              file=sys.stderr)
        return
    variables = {
        "GROVELINK_LIBRARY": build / "grovelink" / library_file_name("grovelink"),
        "NETHARVEST_LIBRARY": build / "netharvest" / library_file_name("netharvest"),
        # A main1 that returns when a test says so, built with the tests.
        "BLOCKING_MAIN1_LIBRARY": build / "tests" / library_file_name("blocking_main1"),
    }
    for variable, path in variables.items():
        if variable not in os.environ:
            if not path.is_file():
                print(f"{path} is not built: scripts/test-python builds what these tests need", file=sys.stderr)
            os.environ[variable] = str(path)


set_build_variables()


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

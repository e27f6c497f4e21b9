"""Finding a built library, calling its main1 with ctypes, and the file
handling that both libraries share: metafile lines and result lines."""

from __future__ import annotations

import contextlib
import ctypes
import os
import shutil
import sys
import tempfile
import threading
from pathlib import Path
from typing import Any, Callable, Dict, Iterable, Iterator, List, Optional, TypeVar

from .aliases import PathArgument

Returned = TypeVar("Returned")

# Where scripts/test and scripts/demo build, relative to the checkout's root;
# the Windows folders are searched on Windows only, and there only the one
# whose DLLs this Python can load (32-bit or 64-bit).
BUILD_FOLDERS = ("build", "build-demo")
WINDOWS_BUILD_FOLDERS = ("build-windows/dist/win64",) if sys.maxsize > 2**32 else ("build-windows/dist/win32",)

# The environment variable that names each library's file.
ENVIRONMENT_VARIABLES = {"grovelink": "GROVELINK_LIBRARY", "netharvest": "NETHARVEST_LIBRARY"}

# An installed package (pip install ./python) carries the libraries it was
# built with in this folder.
BUNDLED_FOLDER = Path(__file__).resolve().parent / "lib"

# The companion library (python/companion): the data file written by
# compiled code, and grovelink's planning rules. Where a build folder holds
# it, relative to the build folder's root.
COMPANION = "python_companion"
COMPANION_FOLDER = "python/companion"


class LibraryNotFound(FileNotFoundError):
    """No built library was found; `tried` lists every path looked at."""

    def __init__(self, name: str, tried: Iterable[Any]) -> None:
        self.tried = list(tried)
        lines = "\n".join(f"  {path}" for path in self.tried)
        variable = ENVIRONMENT_VARIABLES[name]
        super().__init__(
            f"cannot find the {name} library; tried:\n{lines}\n"
            f"Build it (scripts/demo or scripts/test in the project's checkout), then pass library=PATH "
            f"(--library PATH on the command line) or set {variable}=PATH.")


class LibraryNotLoaded(OSError):
    """A file was found but cannot be loaded as the library, or exports no
    main1."""


class CallInterrupted(KeyboardInterrupt):
    """Ctrl-C while main1 was running: the call goes on in the background
    until main1 returns, and the scratch folder of its files
    (`scratch_folder`, None when the caller named the folder) is removed
    then. `call_returned` is set once main1 has returned."""

    scratch_folder: Optional[str] = None
    call_returned: Optional[threading.Event] = None


class Main1Failed(RuntimeError):
    """main1 returned something other than 0."""

    def __init__(self, status: int, message: Optional[str] = None) -> None:
        super().__init__(message or f"main1 returned {status}")
        self.status = status


def library_file_name(name: str) -> str:
    return f"{name}.dll" if sys.platform == "win32" else f"lib{name}.so"


def checkout_root() -> Optional[Path]:
    """The project's checkout when this package is imported from its python/
    folder, else None (an installed copy)."""
    package = Path(__file__).resolve().parent
    return package.parent.parent if (package.parent / "pyproject.toml").is_file() else None


def candidate_paths(name: str) -> List[Path]:
    """Every path where `name` may have been built, in the order searched:
    the libraries installed with the package, the build folders of the
    checkout this package comes from, then those under the current folder."""
    folders = BUILD_FOLDERS + (WINDOWS_BUILD_FOLDERS if sys.platform == "win32" else ())
    roots = [root for root in (checkout_root(), Path.cwd()) if root is not None]
    paths = [BUNDLED_FOLDER / library_file_name(name)] if BUNDLED_FOLDER.is_dir() else []
    for root in roots:
        for folder in folders:
            inside = "" if folder.startswith("build-windows") else name
            path = root / folder / inside / library_file_name(name)
            if path not in paths:
                paths.append(path)
    return paths


def find_library(name: str, library: Optional[PathArgument] = None) -> Path:
    """The path of library `name` ("grovelink" or "netharvest"): `library`
    when given, else the file named by its environment variable, else the
    first built one in candidate_paths. Raises LibraryNotFound, listing every
    path tried."""
    if library is not None:
        if isinstance(library, bool) or not isinstance(library, (str, bytes, os.PathLike)):
            raise TypeError(f"library must be a path, not {type(library).__name__} {library!r}")
        path = Path(os.fsdecode(os.fspath(library)))
        if not path.is_file():
            raise LibraryNotFound(name, [f"{path} (given as library)"])
        return path
    variable = ENVIRONMENT_VARIABLES[name]
    if os.environ.get(variable):
        path = Path(os.environ[variable])
        if not path.is_file():
            raise LibraryNotFound(name, [f"{path} (from {variable})"])
        return path
    tried = [f"(${variable} is not set)"]
    for path in candidate_paths(name):
        if path.is_file():
            return path
        tried.append(str(path))
    raise LibraryNotFound(name, tried)


_loaded: Dict[str, Any] = {}
_loading = threading.Lock()


def _load(path: PathArgument, name: str) -> Any:
    """The ctypes handle of the shared library at `path`, loaded once per
    process; LibraryNotLoaded, naming the argument, when it cannot be."""
    key = os.path.abspath(os.fsdecode(os.fspath(path)))
    with _loading:
        if key not in _loaded:
            try:
                # The Windows libraries' main1 is __stdcall.
                _loaded[key] = getattr(ctypes, "WinDLL")(key) if sys.platform == "win32" and name != COMPANION \
                    else ctypes.CDLL(key)
            except OSError as error:
                raise LibraryNotLoaded(f"library: cannot load {key!r} as the {name} library: {error}") from None
        return _loaded[key]


def load_main1(path: PathArgument, name: str = "grovelink") -> Callable[[PathArgument], int]:
    """The main1 of the shared library at `path`: a function taking the
    metafile's path and returning main1's int."""
    handle = _load(path, name)
    try:
        function = handle.main1
    except AttributeError:
        raise LibraryNotLoaded(f"library: {os.fspath(path)!r} exports no main1; it is not the {name} "
                               f"library") from None
    function.argtypes = [ctypes.c_char_p]
    function.restype = ctypes.c_int
    return lambda metafile: int(function(encode_path(metafile)))


class CompanionResults(ctypes.Structure):
    """The arrays a run in memory fills (CompanionResults in companion.h)."""

    _fields_ = [("merges", ctypes.c_void_p), ("heights", ctypes.c_void_p), ("schedule_heights", ctypes.c_void_p),
                ("leaf_order", ctypes.c_void_p), ("membership", ctypes.c_void_p), ("top_members", ctypes.c_void_p),
                ("top_starts", ctypes.c_void_p), ("dendrogram", ctypes.c_void_p),
                ("membership_written", ctypes.c_int64), ("top_cluster_count", ctypes.c_int64),
                ("leaf_count", ctypes.c_int64), ("merges_done", ctypes.c_int32)]


class Companion:
    """The functions of the companion library (python/companion/companion.h)."""

    def __init__(self, handle: ctypes.CDLL) -> None:
        self.write_data = handle.companion_write_data
        self.write_data.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int64,
                                    ctypes.c_int64]
        self.write_data.restype = ctypes.c_int
        self.plan = handle.companion_plan
        self.plan.argtypes = [ctypes.POINTER(ctypes.c_int32), ctypes.c_uint64, ctypes.POINTER(ctypes.c_int64)]
        self.plan.restype = ctypes.c_int
        self.heights = handle.companion_heights
        self.heights.argtypes = [ctypes.c_void_p, ctypes.c_int64, ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p,
                                 ctypes.c_int32, ctypes.c_void_p]
        self.heights.restype = ctypes.c_int
        self.run = handle.companion_run
        self.run.argtypes = [ctypes.POINTER(ctypes.c_int32), ctypes.c_void_p, ctypes.c_int32,
                             ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(CompanionResults)]
        self.run.restype = ctypes.c_int


_companions: Dict[str, Optional["Companion"]] = {}
_companion_runs: Dict[str, bool] = {}


def companion_for(grovelink_path: PathArgument) -> Optional[Companion]:
    """The companion library built with the grovelink library at
    `grovelink_path`, or None where there is none (a Windows build, a
    library copied on its own): then the package writes the data file itself
    and the library alone decides whether it takes the job. The companion is
    looked for beside the library (an installed package) and in the build
    folder the library was built in."""
    # Looked for once per path: a call's few milliseconds would otherwise
    # go partly to resolving paths.
    key = os.fspath(grovelink_path)
    if key not in _companions:
        _companions[key] = _load_companion(companion_path(key))
    return _companions[key]


def companion_runs_jobs(grovelink_path: "str | os.PathLike[str]") -> bool:
    """Whether the companion library was built with the grovelink library
    at `grovelink_path`, from the same sources, so that it may run the
    library's jobs in memory: it lies beside the library (an installed
    package) or the library is the grovelink of the build folder the
    companion was built in. Another library (a main1 of a test, say) only
    gets its jobs planned by the companion, and runs them itself."""
    key = os.fspath(grovelink_path)
    if key not in _companion_runs:
        library = Path(key).resolve()
        _companion_runs[key] = (library.parent / library_file_name(COMPANION)).is_file() or (
            library.parent.name == "grovelink" and library.name.startswith(library_file_name("grovelink")))
    return _companion_runs[key]


def _load_companion(path: Optional[Path]) -> Optional[Companion]:
    """The companion library at `path`, loaded, or None."""
    if path is None:
        return None
    try:
        return Companion(_load(path, COMPANION))
    except (OSError, AttributeError):
        return None


def companion_path(grovelink_path: PathArgument) -> Optional[Path]:
    """The file of the companion library built with the grovelink library at
    `grovelink_path` (see companion_for), or None."""
    library = Path(grovelink_path).resolve()
    file_name = library_file_name(COMPANION)
    for candidate in (library.parent / file_name, library.parent.parent / COMPANION_FOLDER / file_name):
        if candidate.is_file():
            return candidate
    return None


def call_main1(main1: Callable[[PathArgument], int], metafile: PathArgument,
               cleanup: Optional[Callable[[], None]] = None) -> int:
    """main1's status for `metafile`, called on a thread of its own so that
    Ctrl-C reaches the caller at once; see run_interruptibly."""
    return run_interruptibly(lambda: main1(metafile), cleanup)


def run_interruptibly(call: Callable[[], Returned], cleanup: Optional[Callable[[], None]] = None,
                      waiting: Optional[Callable[[], None]] = None) -> Returned:
    """`call`'s result (a call of main1 and what goes with it), called on a
    thread of its own so that Ctrl-C reaches the caller at once. A KeyboardInterrupt while main1 runs
    is raised here as CallInterrupted, and the call finishes in the
    background, after which `cleanup` (when given) runs: the caller must
    then leave the call's files alone. An interrupt that comes when main1
    has returned is an ordinary KeyboardInterrupt. `waiting` (when given)
    is called on the caller's thread at each short step of the wait (to
    report progress); an exception it raises ends the wait as an interrupt
    does, and is raised here."""
    state: Dict[str, Any] = {"status": None, "error": None, "abandoned": False}
    lock = threading.Lock()
    returned = threading.Event()

    def work() -> None:
        try:
            state["status"] = call()
        except BaseException as error:  # handed to the waiting caller
            state["error"] = error
        finally:
            with lock:
                returned.set()
                abandoned = state["abandoned"]
            if abandoned and cleanup is not None:
                cleanup()

    # Not a daemon: a program that ends on the interrupt still waits for
    # the call to return, so that its files are cleaned up. The wait is on
    # an event of its own, not on joining the thread: a join that Ctrl-C
    # interrupts can leave the thread marked as ended while it runs, and
    # then the program would not wait for it.
    thread = threading.Thread(target=work, name="main1")
    try:
        # Started inside the try: Ctrl-C may come while start() returns,
        # with main1 running already.
        thread.start()
        # A timed wait, which a signal interrupts on every platform.
        while not returned.wait(0.1):
            if waiting is not None:
                waiting()
    except BaseException as error:
        with lock:
            state["abandoned"] = not returned.is_set()
        if state["abandoned"] and isinstance(error, KeyboardInterrupt):
            interrupt = CallInterrupted("interrupted; main1 goes on in the background until it returns, and its "
                                        "scratch files are removed then")
            interrupt.call_returned = returned
            raise interrupt from None
        raise
    if state["error"] is not None:
        raise state["error"]
    status: Returned = state["status"]
    return status


@contextlib.contextmanager
def scratch_folder(prefix: str) -> Iterator[str]:
    """A temporary folder for one call's files, removed when the block ends;
    after an interrupt (CallInterrupted), only once main1 returns, since the
    call still writes there: the exception names the folder."""
    scratch = tempfile.mkdtemp(prefix=prefix)
    in_background = False
    try:
        yield scratch
    except CallInterrupted as interrupt:
        in_background = True  # removed when main1 returns
        interrupt.scratch_folder = scratch
        raise
    finally:
        if not in_background:
            remove_folder(scratch)


def remove_folder(path: str) -> None:
    """Removes a scratch folder and everything in it, quietly; again when a
    call that is ending still wrote a file into it meanwhile."""
    for _ in range(3):
        shutil.rmtree(path, ignore_errors=True)
        if not os.path.exists(path):
            return


def encode_path(path: PathArgument) -> bytes:
    """A path as the bytes that the library hands to the C runtime."""
    text = os.path.abspath(os.fsdecode(os.fspath(path)))
    # The Windows libraries open files through the ANSI code page.
    return text.encode("mbcs") if sys.platform == "win32" else os.fsencode(text)


def path_line(path: PathArgument, longest: int, argument: str) -> bytes:
    """A metafile line naming `path`, made absolute so that the current folder
    does not matter. A metafile path is the line's text up to its line end,
    so it cannot hold a line feed or NUL or end in a carriage return, and it
    must fit into one read of the library's line buffer."""
    encoded = encode_path(path)
    if b"\n" in encoded or b"\0" in encoded or encoded.endswith(b"\r"):
        raise ValueError(f"{argument}: a metafile line cannot hold the path {os.fspath(path)!r}")
    if len(encoded) > longest:
        raise ValueError(f"{argument}: the path is {len(encoded)} bytes as an absolute path, "
                         f"the library reads at most {longest}: {os.fspath(path)!r}")
    return encoded


def write_metafile(path: PathArgument, items: Iterable[Any]) -> None:
    """Writes one item per line; str and int items as text, bytes items
    (paths from path_line) as they are."""
    with open(path, "wb") as metafile:
        for item in items:
            metafile.write(item if isinstance(item, bytes) else str(item).encode("ascii"))
            metafile.write(b"\n")


def read_metafile_lines(path: PathArgument) -> List[str]:
    """The lines of a metafile as text, without line ends."""
    return read_result_lines(path, encoding=sys.getfilesystemencoding())


def read_result_lines(path: PathArgument, encoding: str = "ascii") -> List[str]:
    """The lines of a result file without their line ends, LF or CR LF (the
    Windows libraries write CR LF). Empty lines are kept."""
    with open(path, "rb") as result:
        text = result.read().decode(encoding)
    lines = text.split("\n")
    if lines[-1] == "":
        lines.pop()  # the last line's line end
    return [line[:-1] if line.endswith("\r") else line for line in lines]


def check_integer(value: Any, argument: str, low: Optional[int] = None, high: Optional[int] = None) -> int:
    """`value` as an int, or a TypeError/ValueError naming `argument`."""
    if isinstance(value, bool) or not hasattr(value, "__index__"):
        raise TypeError(f"{argument} must be an integer, not {type(value).__name__} {value!r}")
    value = int(value.__index__())
    if (low is not None and value < low) or (high is not None and value > high):
        if high is None:
            bounds = f"at least {low}"
        elif low is None:
            bounds = f"at most {high}"
        else:
            bounds = f"from {low} to {high}"
        raise ValueError(f"{argument} must be {bounds}, not {value}")
    return int(value)

"""Finding a built library, calling its main1 with ctypes, and the file
handling that both libraries share: metafile lines and result lines."""

import contextlib
import ctypes
import os
import shutil
import sys
import tempfile
import threading
from pathlib import Path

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

    def __init__(self, name, tried):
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
    then."""

    scratch_folder = None


class Main1Failed(RuntimeError):
    """main1 returned something other than 0."""

    def __init__(self, status, message=None):
        super().__init__(message or f"main1 returned {status}")
        self.status = status


def library_file_name(name):
    return f"{name}.dll" if sys.platform == "win32" else f"lib{name}.so"


def checkout_root():
    """The project's checkout when this package is imported from its python/
    folder, else None (an installed copy)."""
    package = Path(__file__).resolve().parent
    return package.parent.parent if (package.parent / "pyproject.toml").is_file() else None


def candidate_paths(name):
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


def find_library(name, library=None):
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


_loaded = {}
_loading = threading.Lock()


def _load(path, name):
    """The ctypes handle of the shared library at `path`, loaded once per
    process; LibraryNotLoaded, naming the argument, when it cannot be."""
    key = os.path.abspath(os.fspath(path))
    with _loading:
        if key not in _loaded:
            try:
                # The Windows libraries' main1 is __stdcall.
                _loaded[key] = ctypes.WinDLL(key) if sys.platform == "win32" and name != COMPANION else \
                    ctypes.CDLL(key)
            except OSError as error:
                raise LibraryNotLoaded(f"library: cannot load {key!r} as the {name} library: {error}") from None
        return _loaded[key]


def load_main1(path, name="grovelink"):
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
    return lambda metafile: function(encode_path(metafile))


class Companion:
    """The functions of the companion library (python/companion/companion.h)."""

    def __init__(self, handle):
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
        self.cluster = handle.companion_cluster
        self.cluster.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int64]
        self.cluster.restype = ctypes.c_int


def companion_for(grovelink_path):
    """The companion library built with the grovelink library at
    `grovelink_path`, or None where there is none (a Windows build, a
    library copied on its own): then the package writes the data file itself
    and the library alone decides whether it takes the job. The companion is
    looked for beside the library (an installed package) and in the build
    folder the library was built in."""
    path = companion_path(grovelink_path)
    if path is None:
        return None
    try:
        return Companion(_load(path, COMPANION))
    except (OSError, AttributeError):
        return None


def companion_path(grovelink_path):
    """The file of the companion library built with the grovelink library at
    `grovelink_path` (see companion_for), or None."""
    library = Path(grovelink_path).resolve()
    file_name = library_file_name(COMPANION)
    for candidate in (library.parent / file_name, library.parent.parent / COMPANION_FOLDER / file_name):
        if candidate.is_file():
            return candidate
    return None


def call_main1(main1, metafile, cleanup=None):
    """main1's status for `metafile`, called on a thread of its own so that
    Ctrl-C reaches the caller at once; see run_interruptibly."""
    return run_interruptibly(lambda: main1(metafile), cleanup)


def run_interruptibly(call, cleanup=None):
    """`call`'s result (a call of main1 and what goes with it), called on a
    thread of its own so that Ctrl-C reaches the caller at once. A KeyboardInterrupt while main1 runs
    is raised here as CallInterrupted, and the call finishes in the
    background, after which `cleanup` (when given) runs: the caller must
    then leave the call's files alone. An interrupt that comes when main1
    has returned is an ordinary KeyboardInterrupt."""
    state = {"status": None, "error": None, "abandoned": False}
    lock = threading.Lock()
    returned = threading.Event()

    def work():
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
    threading.Thread(target=work, name="main1").start()
    try:
        # A timed wait, which a signal interrupts on every platform.
        while not returned.wait(0.1):
            pass
    except KeyboardInterrupt:
        with lock:
            state["abandoned"] = not returned.is_set()
        if state["abandoned"]:
            raise CallInterrupted("interrupted; main1 goes on in the background until it returns, and its "
                                  "scratch files are removed then") from None
        raise
    if state["error"] is not None:
        raise state["error"]
    return state["status"]


@contextlib.contextmanager
def scratch_folder(prefix):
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


def remove_folder(path):
    """Removes a scratch folder and everything in it, quietly; again when a
    call that is ending still wrote a file into it meanwhile."""
    for _ in range(3):
        shutil.rmtree(path, ignore_errors=True)
        if not os.path.exists(path):
            return


def encode_path(path):
    """A path as the bytes that the library hands to the C runtime."""
    text = os.path.abspath(os.fspath(path))
    # The Windows libraries open files through the ANSI code page.
    return text.encode("mbcs") if sys.platform == "win32" else os.fsencode(text)


def path_line(path, longest, argument):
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


def write_metafile(path, items):
    """Writes one item per line; str and int items as text, bytes items
    (paths from path_line) as they are."""
    with open(path, "wb") as metafile:
        for item in items:
            metafile.write(item if isinstance(item, bytes) else str(item).encode("ascii"))
            metafile.write(b"\n")


def read_metafile_lines(path):
    """The lines of a metafile as text, without line ends."""
    return read_result_lines(path, encoding=sys.getfilesystemencoding())


def read_result_lines(path, encoding="ascii"):
    """The lines of a result file without their line ends, LF or CR LF (the
    Windows libraries write CR LF). Empty lines are kept."""
    with open(path, "rb") as result:
        text = result.read().decode(encoding)
    lines = text.split("\n")
    if lines[-1] == "":
        lines.pop()  # the last line's line end
    return [line[:-1] if line.endswith("\r") else line for line in lines]


def check_integer(value, argument, low=None, high=None):
    """`value` as an int, or a TypeError/ValueError naming `argument`."""
    if isinstance(value, bool) or not hasattr(value, "__index__"):
        raise TypeError(f"{argument} must be an integer, not {type(value).__name__} {value!r}")
    value = value.__index__()
    if (low is not None and value < low) or (high is not None and value > high):
        if high is None:
            bounds = f"at least {low}"
        elif low is None:
            bounds = f"at most {high}"
        else:
            bounds = f"from {low} to {high}"
        raise ValueError(f"{argument} must be {bounds}, not {value}")
    return value

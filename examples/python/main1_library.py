"""Calling a library's main1 from Python with ctypes, and the file handling
that both hosts share: writing metafile lines and reading result lines."""

import ctypes
import os
import sys


class Main1Failed(Exception):
    """main1 returned something other than 0. `lines` holds what the result
    file had when the library keeps a partial result (netharvest)."""

    def __init__(self, status, lines=None):
        super().__init__(f"main1 returned {status}")
        self.status = status
        self.lines = lines


def load_main1(library_path):
    """The main1 of the shared library at `library_path`: a function that
    takes the metafile's path (str) and returns main1's int."""
    if sys.platform == "win32":
        library = ctypes.WinDLL(os.fspath(library_path))  # __stdcall main1
    else:
        library = ctypes.CDLL(os.fspath(library_path))
    main1 = library.main1
    main1.argtypes = [ctypes.c_char_p]
    main1.restype = ctypes.c_int
    return lambda metafile: main1(encode_path(metafile))


def encode_path(path):
    """A path as the bytes that the library hands to the C runtime."""
    text = os.fspath(os.path.abspath(path))
    # The Windows libraries open files through the ANSI code page.
    return text.encode("mbcs") if sys.platform == "win32" else os.fsencode(text)


def path_line(path, longest):
    """A metafile line naming `path`, made absolute so that the host's current
    folder does not matter. A metafile path is the line's text up to its line
    end, so it cannot hold a line feed or NUL or end in a carriage return,
    and it must fit into one read of the library's line buffer."""
    encoded = encode_path(path)
    if b"\n" in encoded or b"\0" in encoded or encoded.endswith(b"\r"):
        raise ValueError(f"a metafile cannot name the path {path!r}")
    if len(encoded) > longest:
        raise ValueError(f"path longer than {longest} bytes: {path!r}")
    return encoded


def write_metafile(path, items):
    """Writes one item per line; str and int items are written as text,
    bytes items (paths from `path_line`) as they are."""
    with open(path, "wb") as metafile:
        for item in items:
            metafile.write(item if isinstance(item, bytes) else str(item).encode("ascii"))
            metafile.write(b"\n")


def read_result_lines(path):
    """The lines of a result file without their line ends, LF or CR LF (the
    Windows libraries write CR LF). Empty lines are kept."""
    with open(path, "rb") as result:
        text = result.read().decode("ascii")
    lines = text.split("\n")
    if lines[-1] == "":
        lines.pop()  # the last line's line end
    return [line[:-1] if line.endswith("\r") else line for line in lines]

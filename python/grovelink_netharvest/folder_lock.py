"""A caller's folder held by one call at a time.

Two calls that write their job's files into the same folder at once would
read each other's results. A call holds an exclusive lock on the file
job.lock in the folder from before it writes its first file until main1
has returned, and a second call finds the lock taken and is refused. The
operating system releases the lock when the process ends, however it ends,
so a folder is never left locked by a call that is gone; the lock file
itself stays, empty.
"""

from __future__ import annotations

import contextlib
import os
import sys
import threading
from typing import Iterator, Optional

from .aliases import PathArgument
from .library import CallInterrupted

LOCK_FILE = "job.lock"


class FolderInUse(ValueError):
    """The folder given is in use by another call that is running."""


def _lock(descriptor: int) -> bool:
    """Takes the lock without waiting; False when another holds it."""
    if sys.platform == "win32":
        import msvcrt
        try:
            msvcrt.locking(descriptor, msvcrt.LK_NBLCK, 1)
        except OSError:
            return False
        return True
    import fcntl
    try:
        # flock, not fcntl's record locks: it also keeps out another thread
        # of the same process, which opens the file anew.
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        return False
    return True


def _release(descriptor: int) -> None:
    # Closing the file releases the lock on every platform.
    os.close(descriptor)


@contextlib.contextmanager
def folder_in_use(folder: PathArgument, caller: str = "cluster()") -> Iterator[None]:
    """Holds `folder` for the block; FolderInUse when another call holds it.
    After an interrupt (CallInterrupted) the folder stays held until main1
    returns, since the call still writes there."""
    path = os.path.join(os.fsdecode(os.fspath(folder)), LOCK_FILE)
    try:
        descriptor: Optional[int] = os.open(path, os.O_RDWR | os.O_CREAT, 0o666)
    except OSError as error:
        reason = error.strerror or str(error)
        raise ValueError(f"folder: cannot write the job's files in {os.fspath(folder)!r}: {reason}") from None
    assert descriptor is not None
    if not _lock(descriptor):
        _release(descriptor)
        raise FolderInUse(f"folder: {os.fspath(folder)!r} is in use by another call of {caller} that is running "
                          f"(it holds {LOCK_FILE} there); give each call at the same time a folder of its own, or "
                          f"none for a temporary folder")
    try:
        yield
    except CallInterrupted as interrupt:
        returned = interrupt.call_returned
        if returned is not None:
            held, descriptor, call_returned = descriptor, None, returned

            def release_when_returned() -> None:
                call_returned.wait()
                _release(held)

            threading.Thread(target=release_when_returned, name="folder lock", daemon=True).start()
        raise
    finally:
        if descriptor is not None:
            _release(descriptor)

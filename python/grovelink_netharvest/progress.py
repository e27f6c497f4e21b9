"""Progress of a long run in memory, shown while the caller waits for it.

The companion library counts the merges done (CompanionResults.merges_done)
as the run goes; the thread that waits for the run (run_interruptibly)
reads the count in its short steps and reports it here. Nothing calls back
from the library's threads, so Python's interpreter lock plays no part and
Ctrl-C reaches the caller as before. main1 itself reports nothing.
"""

from __future__ import annotations

import sys
import time
from typing import Any, Callable, Optional, TextIO, Union

# A call reports progress once it has run this long (seconds): shorter
# calls stay silent.
PROGRESS_DELAY = 2.0

# Where standard error is no terminal (a log), a line at most this often
# (seconds); a terminal's one line is rewritten at every step.
LINE_INTERVAL = 5.0

# What cluster(progress=) takes: False (nothing), True (standard error) or
# a function of (merges done, merges in all, seconds so far, an estimate of
# the seconds left or None).
ProgressCallback = Callable[[int, int, float, Optional[float]], None]
ProgressArgument = Union[bool, ProgressCallback, None]


def format_seconds(seconds: float) -> str:
    """3.1 s, 12 s, 2 min 05 s."""
    if seconds < 10.0:
        return f"{seconds:.1f} s"
    if seconds < 60.0:
        return f"{seconds:.0f} s"
    minutes, rest = divmod(int(round(seconds)), 60)
    return f"{minutes} min {rest:02d} s"


def progress_text(done: int, total: int, elapsed: float, left: Optional[float], measuring: str) -> str:
    """One progress line, without its line end."""
    if done == 0:
        return f"grovelink: {measuring}, {format_seconds(elapsed)}"
    text = f"grovelink: {done:,} of {total:,} merges, {format_seconds(elapsed)}"
    if done < total and left is not None:
        text += f", about {format_seconds(left)} left"
    return text


class ProgressReport:
    """Reports the merges of one run: `merges_done()` reads the library's
    count, `total` is n - 1, `measuring` names what the run does before its
    first merge."""

    def __init__(self, show: ProgressArgument, merges_done: Callable[[], int], total: int, measuring: str) -> None:
        self.callback: Optional[ProgressCallback] = show if callable(show) else None
        self.stream: Optional[TextIO] = sys.stderr if show is True else None
        self.merges_done = merges_done
        self.total = total
        self.measuring = measuring
        self.started = time.monotonic()
        # When merges were first seen, and how many: the rate of merges is
        # taken from then on, not over the distances measured before.
        self.merging_since: Optional[float] = None
        self.merges_before = 0
        self.last_line = -LINE_INTERVAL
        self.line_width = 0
        self.shown = False

    def _terminal(self) -> bool:
        try:
            return self.stream is not None and self.stream.isatty()
        except (AttributeError, ValueError):
            return False

    def _left(self, done: int, now: float) -> Optional[float]:
        """Seconds left, estimated from the rate of merges so far."""
        if self.merging_since is None or now <= self.merging_since or done <= self.merges_before:
            return None
        return (now - self.merging_since) / (done - self.merges_before) * (self.total - done)

    def _report(self, final: bool) -> None:
        now = time.monotonic()
        elapsed = now - self.started
        if not final and elapsed < PROGRESS_DELAY:
            return
        done = min(max(int(self.merges_done()), 0), self.total)
        if done > 0 and self.merging_since is None:
            self.merging_since, self.merges_before = now, done
        left = 0.0 if final else self._left(done, now)
        self.shown = True
        if self.callback is not None:
            self.callback(done, self.total, elapsed, left)
        if self.stream is None:
            return
        text = progress_text(done, self.total, elapsed, left, self.measuring)
        if self._terminal():
            # One line, rewritten; spaces cover a longer line before it.
            self.stream.write("\r" + text.ljust(self.line_width) + ("\n" if final else ""))
            self.line_width = 0 if final else len(text)
        elif final or elapsed - self.last_line >= LINE_INTERVAL:
            self.stream.write(text + "\n")
            self.last_line = elapsed
        self.stream.flush()

    def step(self) -> None:
        """Called in each short step of the wait."""
        self._report(final=False)

    def finished(self) -> None:
        """The run returned: the last report, when any was made or the run
        took long enough to report."""
        if self.shown or time.monotonic() - self.started >= PROGRESS_DELAY:
            self._report(final=True)

    def abandoned(self) -> None:
        """The wait ended otherwise (Ctrl-C): a terminal's line is ended, so
        that what follows starts a line of its own."""
        if self.line_width and self.stream is not None:
            self.stream.write("\n")
            self.stream.flush()
            self.line_width = 0


def check_progress(progress: Any) -> ProgressArgument:
    """progress= as cluster() takes it: False, True, None (False) or a
    function."""
    if progress is None or isinstance(progress, bool) or callable(progress):
        checked: ProgressArgument = progress
        return checked
    raise TypeError(f"progress: True, False or a function of (done, total, elapsed, left), not "
                    f"{type(progress).__name__}")

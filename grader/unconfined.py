"""The plain fallback used when grader.confine is not there: no launcher,
no limits but the runner's own, and a registry of the sessions started that
can kill them all. The programs run as the teacher, with nothing between
them and the teacher's files; the report's first lines say so.

It offers the interface of grader.confine: detect(), prepare(), Jail and
Sessions."""

from __future__ import annotations

import os
import signal
import subprocess
import threading
from dataclasses import dataclass, field

# Every test executable started carries this variable, and so do the
# programs it starts unless a launcher clears their environment: what
# kill_all looks for to find a process that left its session.
MARK = "GRADE_SESSION"


@dataclass
class Confinement:
    kind: str = "none"
    summary: str = "not confined: the programs run as you, with your files (install bubblewrap)"


@dataclass
class Jail:
    confinement: Confinement
    scratch_root: str
    token: str = field(default_factory=lambda: "%d-%s" % (os.getpid(), os.urandom(4).hex()))

    def environment(self, submission_dir: str, scratch_dir: str) -> dict[str, str]:
        return {MARK: self.token}

    def close(self) -> None:
        pass


def detect() -> Confinement:
    return Confinement()


def prepare(conf: Confinement, scratch_root: str) -> Jail:
    return Jail(conf, scratch_root)


class Sessions:
    """The process groups started (each test executable leads its own), to
    be killed at the end of each case, and all at once when the grading
    stops."""

    def __init__(self, jail: Jail | None = None) -> None:
        self._lock = threading.Lock()
        self._groups: set[int] = set()
        self._token = jail.token if jail is not None else ""

    def popen(self, command: list[str], **options) -> subprocess.Popen:
        with self._lock:
            process = subprocess.Popen(command, start_new_session=True, **options)
            self._groups.add(process.pid)
        return process

    def discard(self, pgid: int) -> None:
        with self._lock:
            self._groups.discard(pgid)

    def end(self, pgid: int) -> None:
        try:
            os.killpg(pgid, signal.SIGKILL)
        except OSError:
            pass
        with self._lock:
            self._groups.discard(pgid)

    def kill_all(self) -> None:
        with self._lock:
            groups = list(self._groups)
            self._groups.clear()
        for group in groups:
            try:
                os.killpg(group, signal.SIGKILL)
            except OSError:
                pass
        if self._token:
            kill_marked(self._token)


def kill_marked(token: str) -> int:
    """Kills every process whose environment holds the mark with token
    (the programs that left their group); how many there were."""
    needle = ("%s=%s" % (MARK, token)).encode()
    killed = 0
    for _ in range(3):
        found = 0
        for name in os.listdir("/proc"):
            if not name.isdigit() or int(name) == os.getpid():
                continue
            try:
                with open("/proc/%s/environ" % name, "rb") as file:
                    environ = file.read()
            except OSError:
                continue
            if needle in environ.split(b"\0"):
                try:
                    os.kill(int(name), signal.SIGKILL)
                    found += 1
                except OSError:
                    pass
        killed += found
        if not found:
            break
    return killed

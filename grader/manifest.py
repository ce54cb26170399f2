"""The programs and their cases, as the build tree lists them
(programs.json, written when the build is configured, and cases.json,
written when it is built), and the build itself, under a lock."""

from __future__ import annotations

import contextlib
import fcntl
import json
import os
import subprocess
from dataclasses import dataclass
from typing import Iterator

from .records import KINDS, Case, Program
from .i18n import _

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_BUILD = os.path.join(ROOT, "build", "release")


class ManifestError(Exception):
    """The build tree lacks its lists, or they are not what they should be."""


@dataclass
class Manifest:
    build: str  # the build tree, absolute
    programs: list[Program]
    cases: list[Case]

    def names(self) -> list[str]:
        return [p.name for p in self.programs]


def _load(path: str, key: str) -> list[dict]:
    try:
        with open(path, encoding="utf-8") as file:
            data = json.load(file)
    except OSError as error:
        raise ManifestError(_("cannot read %(file)s: %(error)s") % {"file": os.path.basename(path), "error": error.strerror}) from None
    except ValueError as error:
        raise ManifestError(_("%(file)s is not valid JSON: %(error)s") % {"file": os.path.basename(path), "error": error}) from None
    if not isinstance(data, dict) or not isinstance(data.get(key), list):
        raise ManifestError(_("%(file)s holds no list %(key)r") % {"file": os.path.basename(path), "key": key})
    return data[key]


def read(build: str) -> Manifest:
    programs = [Program.from_data(p) for p in _load(os.path.join(build, "programs.json"), "programs")]
    names = {p.name for p in programs}
    cases = []
    seen = set()
    for data in _load(os.path.join(build, "cases.json"), "cases"):
        case = Case.from_data(data)
        if case.program not in names:
            raise ManifestError(_("the case %(case)s is of no known program (%(program)s)") % {"case": case.name, "program": case.program})
        if case.kind not in KINDS:
            raise ManifestError(_("the case %(case)s is of no known kind (%(kind)s)") % {"case": case.name, "kind": case.kind})
        if case.name in seen:
            raise ManifestError(_("the case %(case)s is listed twice") % {"case": case.name})
        seen.add(case.name)
        cases.append(case)
    if not programs:
        raise ManifestError(_("programs.json lists no program"))
    return Manifest(os.path.abspath(build), programs, cases)


@contextlib.contextmanager
def build_lock(folder: str) -> Iterator[None]:
    """Holds an exclusive lock on the build while it is built, so that two
    runs of ./grade never rebuild the same tree at once."""
    os.makedirs(folder, exist_ok=True)
    fd = os.open(os.path.join(folder, ".grade.lock"), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o644)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        yield
    finally:
        os.close(fd)


# The suite's lock, one descriptor per build tree for the life of the
# process: shared while a grade uses the suite, exclusive while it is
# rebuilt, so that a rebuild waits for every grade that started with the
# suite as it was.
_held: dict[str, int] = {}


def _suite_lock(build: str) -> int | None:
    folder = os.path.abspath(build)
    if folder not in _held:
        try:
            os.makedirs(folder, exist_ok=True)
            _held[folder] = os.open(os.path.join(folder, ".grade-suite.lock"),
                                    os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o644)
        except OSError:
            return None  # a build tree that cannot be written to: nobody rebuilds it through ./grade
    return _held[folder]


def hold(build: str) -> None:
    """Holds the suite of build as it is (a shared lock, until the process
    ends or release())."""
    fd = _suite_lock(build)
    if fd is not None:
        fcntl.flock(fd, fcntl.LOCK_SH)


def release(build: str) -> None:
    fd = _held.pop(os.path.abspath(build), None)
    if fd is not None:
        os.close(fd)


# What the grader reads of a build tree; a tree that lacks one is built.
NEEDED = ("build.ninja", "programs.json", "cases.json")


def missing(build: str) -> list[str]:
    """The files of build the grader needs that are not there: the lists,
    and the test executables that cases.json names."""
    absent = [name for name in NEEDED if not os.path.isfile(os.path.join(build, name))]
    if "cases.json" not in absent:
        try:
            listed = _load(os.path.join(build, "cases.json"), "cases")
            executables = sorted({str(case.get("executable", "")) for case in listed if isinstance(case, dict)})
            absent += [name for name in executables if name and not os.path.isfile(os.path.join(build, name))]
        except ManifestError:
            absent.append("cases.json")
    return absent


def _up_to_date(build: str) -> bool:
    """Whether the build has nothing to do (ninja's dry run says so)."""
    try:
        done = subprocess.run(["cmake", "--build", build, "--", "-n"], cwd=ROOT, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                              timeout=120)
    except (OSError, subprocess.SubprocessError):
        return False
    return done.returncode == 0 and "no work to do" in done.stdout


def build(say) -> None:
    """Configures and builds the release build of this checkout, when it
    lacks a file the grader needs or has something to do, saying so once;
    then holds its suite (hold()) for the rest of the grade."""
    fd = _suite_lock(DEFAULT_BUILD)
    if fd is not None:
        fcntl.flock(fd, fcntl.LOCK_SH)
    absent = missing(DEFAULT_BUILD)
    if not absent and _up_to_date(DEFAULT_BUILD):
        return
    if fd is not None:
        # Waits for the grades that use the suite as it is to end.
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            say(_("the suite is to be rebuilt: waiting for the other runs of ./grade that use it to end"))
            fcntl.flock(fd, fcntl.LOCK_EX)
    try:
        with build_lock(os.path.join(ROOT, "build")):
            absent = missing(DEFAULT_BUILD)
            if absent or not _up_to_date(DEFAULT_BUILD):
                if absent:
                    say(_("building the programs' tests, which lack %(files)s (cmake --preset release, then "
                          "cmake --build)") % {"files": ", ".join(absent[:3] + (["..."] if len(absent) > 3 else []))})
                else:
                    say(_("building the programs' tests (cmake --preset release, then cmake --build)"))
                _build()
    finally:
        if fd is not None:
            fcntl.flock(fd, fcntl.LOCK_SH)


def _build() -> None:
    commands = [["cmake", "--build", "--preset", "release"]]
    if not os.path.exists(os.path.join(DEFAULT_BUILD, "build.ninja")):
        commands.insert(0, ["cmake", "--preset", "release"])
    for command in commands:
        try:
            done = subprocess.run(command, cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  text=True, errors="replace")
        except OSError as error:
            raise ManifestError(_("cannot run %(command)s: %(error)s") % {
                "command": command[0], "error": error.strerror}) from None
        if done.returncode != 0:
            tail = "\n".join(done.stdout.splitlines()[-30:])
            raise ManifestError(_("the build failed: %(command)s") % {"command": " ".join(command)} + "\n" + tail)


def read_programs(build: str) -> list[Program]:
    """The programs alone, as programs.json lists them."""
    return [Program.from_data(p) for p in _load(os.path.join(build, "programs.json"), "programs")]

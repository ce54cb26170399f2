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


def build(say) -> None:
    """Configures and builds the release build of this checkout."""
    with build_lock(os.path.join(ROOT, "build")):
        say(_("building the programs' tests (cmake --preset release, then cmake --build)"))
        commands = [["cmake", "--build", "--preset", "release"]]
        if not os.path.exists(os.path.join(DEFAULT_BUILD, "build.ninja")):
            commands.insert(0, ["cmake", "--preset", "release"])
        for command in commands:
            try:
                done = subprocess.run(command, cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                      text=True, errors="replace")
            except OSError as error:
                raise ManifestError(_("cannot run %(command)s: %(error)s") % {"command": command[0], "error": error.strerror}) from None
            if done.returncode != 0:
                tail = "\n".join(done.stdout.splitlines()[-30:])
                raise ManifestError(_("the build failed: %(command)s") % {"command": " ".join(command)} + "\n" + tail)

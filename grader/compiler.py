"""Compiling a student's sources: the C compiler found (CC, or cc), or the
C++ compiler for C++ sources (CXX, or c++), with flags that suit a first
course and make plain int arithmetic wrap as the exercises describe."""

from __future__ import annotations

import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import time
from dataclasses import dataclass

from .confine import kill_group
from .records import Compiled

C_FLAGS = ["-std=c11", "-O2", "-fwrapv", "-Wall"]
CXX_FLAGS = ["-std=c++17", "-O2", "-fwrapv", "-Wall"]
LIBRARIES = ["-lm"]
# The most a compile may take, and the lines of its output kept.
TIME_LIMIT = 60
ERROR_LINES = 12
OUTPUT_LINES = 60


@dataclass
class Compiler:
    command: list[str]  # the compiler's words, as given (cc, or CC's words)
    flags: list[str]
    libraries: list[str]
    version: str = ""

    def line(self, language: str) -> str:
        """The line printed at the top of a report."""
        words = " ".join(self.command + self.flags + ["FILE"] + self.libraries)
        return "%s: %s%s" % (language, words, " (%s)" % self.version if self.version else "")


def choose(cc: str | None, cflags: str | None, language: str = "c") -> Compiler:
    if language == "c":
        given = cc or os.environ.get("CC") or "cc"
        flags = shlex.split(cflags) if cflags is not None else list(C_FLAGS)
    else:
        given = os.environ.get("CXX") or "c++"
        flags = list(CXX_FLAGS)
    return Compiler(shlex.split(given), flags, list(LIBRARIES))


def check(compiler: Compiler) -> str | None:
    """Why the compiler cannot be used, or None; sets its version."""
    if not compiler.command or shutil.which(compiler.command[0]) is None:
        return "no compiler %s found" % (compiler.command[0] if compiler.command else "(empty)")
    try:
        done = subprocess.run(compiler.command + ["--version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, errors="replace", timeout=20)
        compiler.version = done.stdout.splitlines()[0].strip() if done.stdout else ""
    except (OSError, subprocess.TimeoutExpired):
        pass
    return None


# The most of a compiler's output read into memory; the rest is counted.
OUTPUT_CAP = 64 << 10
# The source's own fixed name, by language; the headers beside it that are
# copied too (a first course's "pgcd.h"), by name.
SUFFIXES = {"c": ".c", "c++": ".cpp"}
HEADER = re.compile(r"^[A-Za-z0-9_][A-Za-z0-9_.+]*\.(h|hh|hpp|hxx)$")
# The compiler's own temporary files, whose names change from run to run.
TEMPORARY = re.compile(r"(/tmp/)?\bcc[A-Za-z0-9]{6}\.(o|s|i|ii|res|ld|le|lto)\b")


def _copy_in(source: str, folder: str, fixed: str) -> None:
    """The source under its fixed name, and the headers beside it whose
    names are plain, into folder, readable by the compiler alone."""
    os.makedirs(folder, mode=0o700)
    shutil.copyfile(source, os.path.join(folder, fixed))
    here = os.path.dirname(source)
    try:
        names = os.listdir(here)
    except OSError:
        names = []
    for name in names:
        path = os.path.join(here, name)
        if HEADER.match(name) and name != fixed and os.path.isfile(path) and not os.path.islink(path):
            shutil.copyfile(path, os.path.join(folder, name))


def _signal_name(number: int) -> str:
    try:
        return signal.Signals(number).name
    except ValueError:
        return "signal %d" % number


def _read_capped(process: subprocess.Popen, seconds: float, cap: int) -> tuple[bytes, int, bool]:
    """The first cap bytes of what the process writes, how many more it
    wrote, and whether it was still writing after seconds (then killed)."""
    kept = bytearray()
    more = 0
    deadline = time.monotonic() + seconds
    fd = process.stdout.fileno()
    watch = select.poll()
    watch.register(fd, select.POLLIN | select.POLLHUP)
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return bytes(kept), more, True
        if not watch.poll(min(left, 1.0) * 1000):
            continue
        piece = os.read(fd, 65536)
        if not piece:
            return bytes(kept), more, False
        room = cap - len(kept)
        kept += piece[:max(room, 0)]
        more += max(len(piece) - max(room, 0), 0)


def compile_one(compiler: Compiler, source: str, shown: str, output: str, scratch: str, sessions=None,
                jail=None, program: str = "", language: str = "c") -> Compiled:
    """Compiles source (a file of the student's folder, shown under its name
    there) into output. The source is copied under a fixed, plain name
    (program.c) into a folder of scratch, where the compiler works: no name
    the student chose reaches its command, and its messages are the same
    from run to run. Given the jail, the compiler runs under its launcher,
    in the same box as the programs, with the compile's limits; in a
    session of its own, registered with sessions (when given) so that a
    stop kills it. Its output is kept up to a cap."""
    program = program or os.path.splitext(os.path.basename(output))[0]
    fixed = program + SUFFIXES.get(language, ".c")
    work = os.path.join(scratch, "compile-" + program)
    notes = []
    if os.path.basename(shown).startswith("-"):
        notes.append("%s compiled as %s: a name that begins with - would be read as an option" % (shown, fixed))
    shown_command = " ".join(compiler.command + compiler.flags + [shown] + compiler.libraries)
    try:
        _copy_in(source, work, fixed)
    except OSError as error:
        return Compiled(False, shown_command, ["the source could not be read: %s" % error.strerror])
    command = compiler.command + compiler.flags + [fixed, "-o", program] + compiler.libraries
    env = dict(os.environ, LC_ALL="C", TMPDIR=scratch)
    try:
        if jail is not None:
            command, env = jail.compile_command(command, work, os.path.join(scratch, "compile-runs"))
        options = dict(cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        process = sessions.popen(command, **options) if sessions is not None else \
            subprocess.Popen(command, start_new_session=True, **options)
    except OSError as error:
        return Compiled(False, shown_command, ["the compiler could not be started: %s" % (
            error.strerror or error)])
    try:
        data, cut, late = _read_capped(process, TIME_LIMIT, OUTPUT_CAP)
        if late:
            kill_group(process.pid)
        process.stdout.close()
        returncode = process.wait()
    finally:
        if sessions is not None:
            sessions.waited(process.pid)
            sessions.end(process.pid)
    if late:
        return Compiled(False, shown_command, ["the compiler did not end within %d s" % TIME_LIMIT])
    built = os.path.join(work, program)
    ok = returncode == 0 and os.path.isfile(built) and not os.path.islink(built)
    if ok:
        shutil.copyfile(built, output)
        os.chmod(output, 0o755)
    shutil.rmtree(work, ignore_errors=True)
    text = data.decode("utf-8", errors="replace")
    text = text.replace(work + os.sep, "").replace(scratch + os.sep, "")
    text = TEMPORARY.sub(program + ".o", text)
    # The student's name for the file, not the fixed one.
    text = re.sub(r"(^|(?<=[\s'\"]))%s(?=:)" % re.escape(fixed), lambda _: shown.replace("\\", "\\\\"), text,
                  flags=re.M)
    lines = text.splitlines()
    errors = [l for l in lines if " error:" in l or " error " in l.lower() or "undefined reference" in l]
    warnings = [l for l in lines if " warning:" in l]
    if not ok and returncode < 0:
        # Stopped by its limits: the processor (SIGXCPU), or else memory.
        errors = ["the compiler was stopped by %s%s" % (_signal_name(-returncode), {
            signal.SIGXCPU: ", out of processor time"}.get(-returncode, ""))] + errors
    if not ok and not errors:
        errors = lines[-ERROR_LINES:] or ["the compiler failed, saying nothing (status %d)" % returncode]
    kept = lines[:OUTPUT_LINES] + (["... (%d more lines)" % (len(lines) - OUTPUT_LINES)]
                                   if len(lines) > OUTPUT_LINES else [])
    if cut:
        kept.append("... (%d more bytes of the compiler's output not kept)" % cut)
    return Compiled(ok, shown_command, errors[:ERROR_LINES], notes + warnings[:ERROR_LINES],
                    "\n".join(notes + kept))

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
from .i18n import N_, _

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


# What is said of a compile that the run's stop kept from being done, or
# from being used: the stop's reason as why.
NOT_COMPILED = N_("not compiled: %(why)s")


def not_compiled(why: str, command: str = "") -> Compiled:
    return Compiled(False, command, [_(NOT_COMPILED) % {"why": why}])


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
        return _("no compiler %(name)s found") % {"name": compiler.command[0] if compiler.command else _("(empty)")}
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


PLAIN = re.compile(r"^[A-Za-z0-9_][A-Za-z0-9_.+]*$")


def _fixed_names(program: str, suffix: str, others) -> list[str]:
    """The names the further sources are copied under: their own where it
    is plain and taken by no other, else program-N."""
    names: list[str] = []
    for number, (path, _) in enumerate(others, 2):
        name = os.path.basename(path)
        if not PLAIN.match(name) or name in names or name == program + suffix or name == program:
            name = "%s-%d%s" % (program, number, os.path.splitext(path)[1] or suffix)
        names.append(name)
    return names


def _copy_in(sources: list[tuple[str, str]], folder: str) -> None:
    """Each source (path, name) under its name, and the headers beside them
    whose names are plain, into folder, readable by the compiler alone."""
    os.makedirs(folder, mode=0o700)
    for path, name in sources:
        shutil.copyfile(path, os.path.join(folder, name))
    taken = {name for _, name in sources}
    for here in dict.fromkeys(os.path.dirname(path) for path, _ in sources):
        try:
            names = os.listdir(here)
        except OSError:
            names = []
        for name in names:
            path = os.path.join(here, name)
            if HEADER.match(name) and name not in taken and os.path.isfile(path) and not os.path.islink(path):
                shutil.copyfile(path, os.path.join(folder, name))
                taken.add(name)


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
                jail=None, program: str = "", language: str = "c", others=()) -> Compiled:
    """Compiles source (a file of the student's folder, shown under its name
    there) into output. The source is copied under a fixed, plain name
    (program.c) into a folder of scratch, where the compiler works: no name
    the student chose reaches its command, and its messages are the same
    from run to run. Given the jail, the compiler runs under its launcher,
    in the same box as the programs, with the compile's limits; in a
    session of its own, registered with sessions (when given) so that a
    stop kills it. Its output is kept up to a cap. others: further
    sources of the same program, (path, shown), compiled with it, each
    copied under its own name where it is plain."""
    program = program or os.path.splitext(os.path.basename(output))[0]
    fixed = program + SUFFIXES.get(language, ".c")
    work = os.path.join(scratch, "compile-" + program)
    others = list(others)
    extra = _fixed_names(program, SUFFIXES.get(language, ".c"), others)
    named = [(fixed, shown)] + [(name, other_shown) for name, (_, other_shown) in zip(extra, others)]
    notes = [_("%(file)s compiled as %(name)s: a name that begins with - would be read as an option") % {
        "file": was, "name": name} for name, was in named if os.path.basename(was).startswith("-")]
    shown_command = " ".join(compiler.command + compiler.flags + [shown] + [s for _, s in others]
                             + compiler.libraries)
    try:
        _copy_in([(source, fixed)] + [(path, name) for name, (path, _) in zip(extra, others)], work)
    except OSError as error:
        return Compiled(False, shown_command, [_("the source could not be read: %(error)s") % {"error": error.strerror}])
    command = compiler.command + compiler.flags + [fixed] + extra + ["-o", program] + compiler.libraries
    env = dict(os.environ, LC_ALL="C", TMPDIR=scratch)
    try:
        if jail is not None:
            command, env = jail.compile_command(command, work, os.path.join(scratch, "compile-runs"))
        options = dict(cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        process = sessions.popen(command, **options) if sessions is not None else \
            subprocess.Popen(command, start_new_session=True, **options)
    except OSError as error:
        return Compiled(False, shown_command, [_("the compiler could not be started: %(error)s") % {
            "error": error.strerror or error}])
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
        return Compiled(False, shown_command, [_("the compiler did not end within %(seconds)d s") % {"seconds": TIME_LIMIT}])
    built = os.path.join(work, program)
    ok = returncode == 0 and os.path.isfile(built) and not os.path.islink(built)
    if ok:
        shutil.copyfile(built, output)
        os.chmod(output, 0o755)
    shutil.rmtree(work, ignore_errors=True)
    text = data.decode("utf-8", errors="replace")
    text = text.replace(work + os.sep, "").replace(scratch + os.sep, "")
    text = TEMPORARY.sub(program + ".o", text)
    # The student's names for the files, not the fixed ones.
    for name, was in named:
        text = re.sub(r"(^|(?<=[\s'\"]))%s(?=:)" % re.escape(name), lambda _, was=was: was, text, flags=re.M)
    lines = text.splitlines()
    errors = [l for l in lines if " error:" in l or " error " in l.lower() or "undefined reference" in l]
    warnings = [l for l in lines if " warning:" in l]
    if not ok and returncode < 0:
        # Stopped by its limits: the processor (SIGXCPU), or else memory.
        stopped_by = _signal_name(-returncode)
        errors = [_("the compiler was stopped by %(signal)s, out of processor time") % {"signal": stopped_by}
                  if -returncode == signal.SIGXCPU else
                  _("the compiler was stopped by %(signal)s") % {"signal": stopped_by}] + errors
    if not ok and not errors:
        errors = lines[-ERROR_LINES:] or [_("the compiler failed, saying nothing (status %(status)d)") % {"status": returncode}]
    kept = lines[:OUTPUT_LINES] + ([_("... (%(count)d more lines)") % {"count": len(lines) - OUTPUT_LINES}]
                                   if len(lines) > OUTPUT_LINES else [])
    if cut:
        kept.append(_("... (%(count)d more bytes of the compiler's output not kept)") % {"count": cut})
    return Compiled(ok, shown_command, errors[:ERROR_LINES], notes + warnings[:ERROR_LINES],
                    "\n".join(notes + kept))


def compile_jobs(found, names: list[str], compilers: dict[str, Compiler], scratch: str, stop, holder, jail,
                 rank=lambda program: 0):
    """The compile stage's jobs: each student's programs into a folder of
    the grader's own (scratch/sINDEX/bin), executables copied there at once,
    a job for each source to compile, keyed (student's index, program),
    ranked by rank(program) then by student; and the (index, program) of
    the executables, which are there to run already."""
    from . import running
    jobs = []
    copied = []
    for index, sub in enumerate(found):
        bin_dir = os.path.join(scratch, "s%d" % index, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        for program in names:
            entry = sub.entries.get(program)
            if entry is None:
                continue
            if entry.language == "executable":
                target = os.path.join(bin_dir, program)
                shutil.copyfile(entry.path, target)
                os.chmod(target, 0o755)
                copied.append((index, program))
                continue
            jobs.append(running.Job((index, program), _compile_job(
                compilers[entry.language], entry, os.path.join(bin_dir, program), os.path.join(scratch, "s%d" % index),
                holder, stop, jail, program), rank=(0, rank(program), index)))
    return jobs, copied


def _compile_job(chosen, entry, output, scratch, holder, stop, jail, program):
    def job() -> Compiled:
        if stop:
            return not_compiled(stop.reason)
        done = compile_one(chosen, entry.path, entry.shown, output, scratch, holder.sessions, jail, program,
                           entry.language, entry.others)
        return not_compiled(stop.reason, done.command) if stop else done
    return job

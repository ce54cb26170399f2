"""Compiling a student's sources: the C compiler found (CC, or cc), or the
C++ compiler for C++ sources (CXX, or c++), with flags that suit a first
course and make plain int arithmetic wrap as the exercises describe."""

from __future__ import annotations

import os
import shlex
import shutil
import subprocess
from dataclasses import dataclass

from . import confine
from .records import Compiled
from .i18n import _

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
        return _("no compiler %(name)s found") % {"name": compiler.command[0] if compiler.command else _("(empty)")}
    try:
        done = subprocess.run(compiler.command + ["--version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, errors="replace", timeout=20)
        compiler.version = done.stdout.splitlines()[0].strip() if done.stdout else ""
    except (OSError, subprocess.TimeoutExpired):
        pass
    return None


def compile_one(compiler: Compiler, source: str, shown: str, output: str, scratch: str, sessions=None,
                confinement=None, student_folder: str = "", others=()) -> Compiled:
    """Compiles source (a file of the student's folder, shown under its name
    there) into output. The compiler runs in the source's folder, so that
    its messages name the file as the student knows it; in a session of its
    own, registered with sessions (when given) so that a stop kills it; and,
    given the confinement, in the sandbox that confine.compile_command
    makes, which sees student_folder and output's folder."""
    folder, name = os.path.split(source)
    # Further sources of the same program (its folder's, the helpers it
    # includes), compiled with it, named from the source's folder.
    extra = [os.path.relpath(path, folder) for path, _ in others]
    command = compiler.command + compiler.flags + [name] + extra + ["-o", output] + compiler.libraries
    if confinement is not None:
        command = confine.compile_command(confinement, command, os.path.realpath(student_folder or folder),
                                          os.path.realpath(os.path.dirname(output)), os.path.realpath(folder))
    shown_command = " ".join(compiler.command + compiler.flags + [shown] + [s for _, s in others]
                             + compiler.libraries)
    env = dict(os.environ, LC_ALL="C", TMPDIR=scratch)
    options = dict(cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    try:
        process = sessions.popen(command, **options) if sessions is not None else \
            subprocess.Popen(command, start_new_session=True, **options)
    except OSError as error:
        return Compiled(False, shown_command, [_("the compiler could not be started: %(error)s") % {"error": error.strerror}])
    try:
        data, _err = process.communicate(timeout=TIME_LIMIT)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, 9)
        process.communicate()
        return Compiled(False, shown_command, [_("the compiler did not end within %(seconds)d s") % {"seconds": TIME_LIMIT}])
    finally:
        if sessions is not None:
            sessions.waited(process.pid)
            sessions.end(process.pid)
    text = data.decode("utf-8", errors="replace")
    returncode = process.returncode
    ok = returncode == 0 and os.path.isfile(output)
    text = text.replace(scratch + os.sep, "").replace(folder + os.sep, "")
    lines = text.splitlines()
    errors = [l for l in lines if " error:" in l or " error " in l.lower() or "undefined reference" in l]
    warnings = [l for l in lines if " warning:" in l]
    if not ok and not errors:
        errors = lines[-ERROR_LINES:] or [_("the compiler failed, saying nothing (status %(status)d)") % {"status": returncode}]
    kept = lines[:OUTPUT_LINES] + ([_("... (%(count)d more lines)") % {"count": len(lines) - OUTPUT_LINES}]
                                   if len(lines) > OUTPUT_LINES else [])
    return Compiled(ok, shown_command, errors[:ERROR_LINES], warnings[:ERROR_LINES], "\n".join(kept))


def compile_all(found, names: list[str], compilers: dict[str, Compiler], scratch: str, jobs: int, stop, tick,
                holder, confinement) -> dict[tuple[int, str], Compiled]:
    """The compile stage: each student's programs into a folder of the
    grader's own (scratch/sINDEX/bin), executables copied there, sources
    compiled, jobs at once; {(student's index, program): Compiled}."""
    from . import running
    compile_jobs = []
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
                continue
            root = next((folder for folder, _ in sub.opened if entry.path.startswith(folder + os.sep)), sub.folder)
            compile_jobs.append(running.Job((index, program), _compile_job(
                compilers[entry.language], entry, os.path.join(bin_dir, program), os.path.join(scratch, "s%d" % index),
                holder, stop, confinement, root)))
    compiled: dict[tuple[int, str], Compiled] = {}
    if compile_jobs:
        running.run_jobs(compile_jobs, jobs, stop, lambda k, r: compiled.__setitem__(k, r),
                         lambda: tick(_("compiling: %(done)d of %(all)d") % {"done": len(compiled), "all": len(compile_jobs)}),
                         lambda job: Compiled(False, "", [_("not compiled: %(why)s") % {"why": stop.reason}]), holder.sessions)
    return compiled


def _compile_job(chosen, entry, output, scratch, holder, stop, confinement, folder):
    def job() -> Compiled:
        if stop:
            return Compiled(False, "", [_("not compiled: %(why)s") % {"why": stop.reason}])
        done = compile_one(chosen, entry.path, entry.shown, output, scratch, holder.sessions, confinement, folder,
                           entry.others)
        return Compiled(False, done.command, [_("not compiled: %(why)s") % {"why": stop.reason}]) if stop else done
    return job

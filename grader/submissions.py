"""What PATH holds: one student's folder (of executables or of C or C++
sources) or a class (a folder of students' folders), and, in each student's
folder, which file is which program.

Sources are matched to programs by their name, loosely and predictably: the
name is cut into words (at separators, between letters and digits, and
before a capital that follows a small letter), accents and case set aside,
and a program matches when its own words come in a row, with or without the
underscores between them: pgcd.c, Pgcd.c, TP3_pgcd.c, tp3-pgcd.c,
SuiteU.c, suiteu.c. A file whose name matches no program (main.c) takes the
name of the folder it is in (pgcd/main.c). A program matched by several
files is graded from the one named exactly after it, if one is; else it is
ambiguous and not graded. Every file not used is listed.

Executables are taken by their exact names, at the top of the folder.
Nothing is followed outside the submission: a link that leads outside, or
into the grader's own build, is refused, as is a file named after a program
that is not a compiled program."""

from __future__ import annotations

import os
import re
import stat
import unicodedata
from dataclasses import dataclass, field
from typing import Optional

C_SUFFIXES = (".c",)
CXX_SUFFIXES = (".cpp", ".cc", ".cxx", ".c++", ".C")
SOURCE_SUFFIXES = C_SUFFIXES + CXX_SUFFIXES
# Magic numbers of compiled programs: ELF, and Mach-O (both widths and orders).
PROGRAM_MAGICS = (b"\x7fELF", b"\xfe\xed\xfa\xce", b"\xce\xfa\xed\xfe", b"\xfe\xed\xfa\xcf", b"\xcf\xfa\xed\xfe")
# How deep sources are looked for in a student's folder.
DEPTH = 4
SKIPPED_FOLDERS = {"__MACOSX", ".git", ".vscode", ".idea", "build", "cmake-build-debug"}


@dataclass
class Entry:
    """One program of one student, as found."""
    program: str
    path: str  # absolute
    shown: str  # relative to the student's folder, for the reports
    language: str  # "c", "c++" or "executable"


@dataclass
class Submission:
    student: str
    folder: str
    submitted: str  # "sources", "executables" or "nothing"
    entries: dict[str, Entry] = field(default_factory=dict)
    # Programs not graded although something was handed in, with why.
    refused: dict[str, str] = field(default_factory=dict)
    notes: list[str] = field(default_factory=list)


def words(name: str) -> list[str]:
    name = unicodedata.normalize("NFD", name)
    name = "".join(c for c in name if not unicodedata.combining(c))
    name = re.sub(r"(?<=[a-z])(?=[A-Z])|(?<=[A-Za-z])(?=[0-9])|(?<=[0-9])(?=[A-Za-z])", " ", name)
    return [w for w in re.split(r"[^A-Za-z0-9]+", name.lower()) if w]


def matches(name: str, programs: list[str]) -> list[str]:
    """The programs whose words come in a row in name."""
    ws = words(name)
    return [p for p in programs if _in_a_row(p.replace("_", ""), ws)]


def _in_a_row(target: str, ws: list[str]) -> bool:
    for start in range(len(ws)):
        joined = ""
        for word in ws[start:]:
            joined += word
            if joined == target:
                return True
            if not target.startswith(joined):
                break
    return False


def _exactly(name: str, program: str) -> bool:
    return "".join(words(name)) == program.replace("_", "")


def stem(filename: str) -> str:
    for suffix in SOURCE_SUFFIXES:
        if filename.endswith(suffix):
            return filename[: -len(suffix)]
    return filename


def is_program_file(path: str) -> bool:
    try:
        with open(path, "rb") as file:
            head = file.read(4)
    except OSError:
        return False
    return head in PROGRAM_MAGICS


def _inside(path: str, root: str) -> bool:
    real = os.path.realpath(path)
    return real == root or real.startswith(root.rstrip(os.sep) + os.sep)


def _link_refusal(path: str, root: str, guarded: list[str]) -> Optional[str]:
    """Why a link (or a path through one) may not be followed, or None."""
    real = os.path.realpath(path)
    for folder in guarded:
        if real == folder or real.startswith(folder.rstrip(os.sep) + os.sep):
            return "a link into the grader's own build or sources"
    if not _inside(path, root):
        return "a link to a file outside the submission"
    return None


def looks_like_student(folder: str, programs: list[str]) -> bool:
    """A student's folder holds, at its top, a source or an executable of a
    program, or a folder named after a program."""
    try:
        names = os.listdir(folder)
    except OSError:
        return False
    for name in names:
        path = os.path.join(folder, name)
        if name in programs:
            return True
        if name.endswith(SOURCE_SUFFIXES) and matches(stem(name), programs):
            return True
        if os.path.isdir(path) and not os.path.islink(path) and name in programs:
            return True
    return False


def find(path: str, programs: list[str], guarded: list[str]) -> tuple[list[Submission], bool]:
    """The submissions that PATH holds, and whether it is one student's."""
    root = os.path.realpath(path)
    if looks_like_student(root, programs):
        return [student(root, os.path.basename(root) or "student", programs, guarded)], True
    subs = []
    for name in sorted(os.listdir(root)):
        full = os.path.join(root, name)
        if name.startswith(".") or name in SKIPPED_FOLDERS:
            continue
        if os.path.islink(full):
            refusal = _link_refusal(full, root, guarded)
            if refusal:
                sub = Submission(name, full, "nothing")
                sub.notes.append("%s: refused, %s" % (name, refusal))
                subs.append(sub)
                continue
        if os.path.isdir(full):
            subs.append(student(os.path.realpath(full), name, programs, guarded))
    return subs, False


def student(folder: str, name: str, programs: list[str], guarded: list[str]) -> Submission:
    sources: list[tuple[str, str]] = []  # (absolute path, relative path)
    top_files: list[str] = []
    sub = Submission(name, folder, "nothing")
    for here, dirs, files in os.walk(folder):
        rel = os.path.relpath(here, folder)
        depth = 0 if rel == "." else rel.count(os.sep) + 1
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_FOLDERS and not d.startswith(".")
                         and depth < DEPTH and not os.path.islink(os.path.join(here, d)))
        for f in sorted(files):
            full = os.path.join(here, f)
            shown = os.path.normpath(os.path.join(rel, f))
            if f.endswith(SOURCE_SUFFIXES):
                sources.append((full, shown))
            elif depth == 0:
                top_files.append(f)
    if sources:
        sub.submitted = "sources"
        _match_sources(sub, sources, programs, guarded)
        unused_programs = [f for f in top_files if f in programs]
        if unused_programs:
            sub.notes.append("executables beside the sources are not used: " + ", ".join(unused_programs))
    else:
        for f in top_files:
            if f not in programs:
                continue
            full = os.path.join(folder, f)
            if os.path.islink(full):
                refusal = _link_refusal(full, folder, guarded)
                if refusal:
                    sub.refused[f] = refusal
                    continue
            try:
                info = os.stat(full)
            except OSError as error:
                sub.refused[f] = "cannot be read (%s)" % error.strerror
                continue
            if not stat.S_ISREG(info.st_mode):
                sub.refused[f] = "not a file"
            elif not info.st_mode & 0o111:
                sub.refused[f] = "not executable"
            elif not is_program_file(full):
                sub.refused[f] = "not a compiled program (a script, or a text file with the execute bit)"
            else:
                sub.entries[f] = Entry(f, full, f, "executable")
        if sub.entries or sub.refused:
            sub.submitted = "executables"
        for program, why in sorted(sub.refused.items()):
            sub.notes.append("%s: refused, %s" % (program, why))
    return sub


def _match_sources(sub: Submission, sources: list[tuple[str, str]], programs: list[str],
                   guarded: list[str]) -> None:
    candidates: dict[str, list[tuple[str, str, bool]]] = {}
    for full, shown in sources:
        found = matches(stem(os.path.basename(shown)), programs)
        exact = bool(found) and _exactly(stem(os.path.basename(shown)), found[0])
        if not found:
            # The folders it is in, nearest first.
            for part in reversed(os.path.dirname(shown).split(os.sep)):
                if part and part != ".":
                    found = matches(part, programs)
                    if found:
                        exact = _exactly(part, found[0])
                        break
        if len(found) > 1:
            sub.notes.append("%s: ambiguous, it could be %s; not used" % (shown, " or ".join(found)))
            continue
        if not found:
            sub.notes.append("%s: matches no program; not used" % shown)
            continue
        if os.path.islink(full):
            refusal = _link_refusal(full, sub.folder, guarded)
            if refusal:
                sub.notes.append("%s: refused, %s" % (shown, refusal))
                sub.refused.setdefault(found[0], refusal)
                continue
        candidates.setdefault(found[0], []).append((full, shown, exact))
    for program in programs:
        files = candidates.get(program, [])
        if not files:
            continue
        sub.refused.pop(program, None)
        chosen = files[0] if len(files) == 1 else None
        if chosen is None:
            exact = [f for f in files if f[2]]
            if len(exact) == 1:
                chosen = exact[0]
                sub.notes.append("%s: graded from %s; not used: %s" % (
                    program, chosen[1], ", ".join(f[1] for f in files if f is not chosen)))
            else:
                sub.notes.append("%s: ambiguous, several files could be it: %s; none used" % (
                    program, ", ".join(f[1] for f in files)))
                sub.refused[program] = "several files could be it (%s)" % ", ".join(f[1] for f in files)
                continue
        full, shown, _ = chosen
        language = "c" if full.endswith(C_SUFFIXES) else "c++"
        sub.entries[program] = Entry(program, full, shown, language)

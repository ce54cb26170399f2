"""Grading a class in slices, on several machines or jobs at once.

    --shard K/N         grade only the K-th of N slices of the class
    --merge DIR...      combine the reports of the N slices into one

The students are taken in the order in which a whole run takes them (their
folders' names, sorted as a French reader sorts them), and slice K of N is the K-th of N runs of that
list, as equal as can be (their sizes differ by one at most), so that N
jobs given 1/N to N/N grade each student exactly once. A slice's report
folder holds, beside its results.json, a small shard.json that says which
slice it is and of how many students; the merge checks those, then
renders the whole class's report from the slices' records with the same
functions as one run, so that its class page, its gradebook, its students'
pages and its results.json are byte for byte those of one run over the
whole class."""

from __future__ import annotations

import argparse
import json
import os
import re
import shutil
import sys
import time
from dataclasses import dataclass
from typing import Optional, Sequence, TypeVar

from . import report, terminal
from .records import Results
from .scoring import everything_passed
from .i18n import N_, _, ngettext

NOTE = "shard.json"
T = TypeVar("T")


class ShardError(Exception):
    """A slice that cannot be taken, or reports that cannot be merged."""


@dataclass(frozen=True)
class Shard:
    index: int  # 1 to total
    total: int

    def __str__(self) -> str:
        return "%d/%d" % (self.index, self.total)


def parse(text: str) -> Shard:
    """K/N, with 1 <= K <= N."""
    match = re.fullmatch(r"\s*([0-9]+)\s*/\s*([0-9]+)\s*", text)
    if not match:
        raise ShardError(_("--shard takes K/N, the slice and how many there are (e.g. 2/4), not %(text)r") % {"text": text})
    index, total = int(match.group(1)), int(match.group(2))
    if total < 1 or not 1 <= index <= total:
        raise ShardError(_("--shard %(shard)s: K must be one of 1 to N") % {"shard": text.strip()})
    return Shard(index, total)


def bounds(count: int, shard: Shard) -> tuple[int, int]:
    """The first and one past the last of the slice's positions."""
    return (shard.index - 1) * count // shard.total, shard.index * count // shard.total


def select(students: Sequence[T], shard: Shard) -> list[T]:
    """The slice of the students, kept in their order."""
    start, end = bounds(len(students), shard)
    return list(students[start:end])


def write_note(folder: str, shard: Shard, class_size: int, names: Sequence[str]) -> None:
    """Records in the slice's report folder which slice it holds."""
    os.makedirs(folder, exist_ok=True)
    data = {"index": shard.index, "total": shard.total, "class": class_size, "students": list(names)}
    with open(os.path.join(folder, NOTE), "w", encoding="utf-8") as file:
        json.dump(data, file, indent=1, ensure_ascii=True)
        file.write("\n")


@dataclass
class Slice:
    folder: str
    shard: Shard
    class_size: int
    names: list[str]
    results: Results


def _read_json(path: str, what: str):
    try:
        with open(path, encoding="utf-8") as file:
            return json.load(file)
    except FileNotFoundError:
        raise ShardError(_("%(folder)s: no %(what)s") % {"folder": os.path.dirname(path) or ".", "what": what}) from None
    except OSError as error:
        raise ShardError(_("cannot read %(file)s: %(error)s") % {"file": path, "error": error.strerror}) from None
    except ValueError as error:
        raise ShardError(_("%(file)s is not valid JSON: %(error)s") % {"file": path, "error": error}) from None


def read_slice(folder: str) -> Slice:
    note = _read_json(os.path.join(folder, NOTE), "%s: it is not the report of a --shard run" % NOTE)
    try:
        shard = Shard(int(note["index"]), int(note["total"]))
        class_size = int(note["class"])
        names = [str(n) for n in note["students"]]
    except (KeyError, TypeError, ValueError):
        raise ShardError(_("%(folder)s: %(note)s is not what --shard writes") % {"folder": folder, "note": NOTE}) from None
    data = _read_json(os.path.join(folder, "results.json"), "results.json")
    try:
        results = Results.from_data(data)
    except (KeyError, TypeError, ValueError) as error:
        raise ShardError(_("%(folder)s: results.json cannot be read back (%(error)s)") % {"folder": folder, "error": error}) from None
    got = [s.student for s in results.students]
    if got != names:
        raise ShardError(_("%(folder)s: results.json holds other students than %(note)s says") % {"folder": folder, "note": NOTE})
    return Slice(folder, shard, class_size, names, results)


# What every slice of one class graded the same way has in common.
def _setting(results: Results) -> dict:
    data = results.to_data()
    return {key: data[key] for key in ("programs", "cases", "compiler", "confinement", "single", "limits", "scale",
                                       "weights", "assignment", "csv")}


_SETTING_WORDS = {"programs": N_("programs"), "cases": N_("cases"), "compiler": N_("compiler or flags"),
                  "confinement": N_("confinement"), "single": N_("kind of PATH"), "limits": N_("limits"),
                  "scale": N_("scale"), "weights": N_("weights"), "assignment": N_("assignment"), "csv": "--csv"}


def merge(folders: Sequence[str]) -> Results:
    """The records of the whole class, from the report folders of its N
    slices (in any order). Refuses slices of different classes or settings,
    a slice given twice or missing, and a student in two slices."""
    if not folders:
        raise ShardError(_("--merge needs the report folders of the slices"))
    slices = [read_slice(folder) for folder in folders]
    first = slices[0]
    total, class_size = first.shard.total, first.class_size
    by_index: dict[int, Slice] = {}
    for piece in slices:
        if piece.shard.total != total or piece.class_size != class_size:
            raise ShardError(_("%(folder)s is slice %(slice)s of %(count)d students, %(first)s slice %(first_slice)s "
                               "of %(first_count)d: not the same class") % {
                "folder": piece.folder, "slice": piece.shard, "count": piece.class_size, "first": first.folder,
                "first_slice": first.shard, "first_count": class_size})
        if piece.shard.index in by_index:
            raise ShardError(_("%(first)s and %(second)s are both slice %(slice)s") % {
                "first": by_index[piece.shard.index].folder, "second": piece.folder, "slice": piece.shard})
        by_index[piece.shard.index] = piece
    missing = [str(Shard(k, total)) for k in range(1, total + 1) if k not in by_index]
    if missing:
        raise ShardError(ngettext("missing slice %(slices)s", "missing slices %(slices)s", len(missing)) % {"slices": ", ".join(missing)})
    ordered = [by_index[k] for k in range(1, total + 1)]
    setting = _setting(first.results)
    for piece in ordered:
        theirs = _setting(piece.results)
        for key, value in setting.items():
            if theirs[key] != value:
                raise ShardError(_("%(first)s and %(second)s were graded with other %(what)s") % {
                    "first": first.folder, "second": piece.folder, "what": _(_SETTING_WORDS[key])})
        start, end = bounds(class_size, piece.shard)
        if len(piece.names) != end - start:
            raise ShardError(_("%(folder)s has %(count)d of the %(all)d students, where slice %(slice)s has "
                               "%(expected)d") % {"folder": piece.folder, "count": len(piece.names),
                                                  "all": class_size, "slice": piece.shard, "expected": end - start})
    students = [s for piece in ordered for s in piece.results.students]
    seen: dict[str, str] = {}
    for piece in ordered:
        for name in piece.names:
            if name in seen:
                raise ShardError(_("%(student)s is in %(first)s and in %(second)s") % {"student": name, "first": seen[name], "second": piece.folder})
            seen[name] = piece.folder
    interrupted = next((p.results.interrupted for p in ordered if p.results.interrupted), "")
    notes = list(dict.fromkeys(n for p in ordered for n in p.results.notes))
    return Results(programs=first.results.programs, cases=first.results.cases, students=students,
                   compiler=first.results.compiler, confinement=first.results.confinement,
                   single=first.results.single, interrupted=interrupted, limits=first.results.limits,
                   notes=notes, scale=first.results.scale, weights=first.results.weights,
                   assignment=first.results.assignment, graded_at=max(p.results.graded_at for p in ordered),
                   csv=first.results.csv)


# The command line's side: ./grade's options, the slice taken from the
# students found, and the merge as a command of its own.

def add_arguments(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--shard", metavar="K/N", type=_argument,
                        help=_("grade only the K-th of N equal slices of the class (students in the order of "
                               "their names), for N jobs that each grade one"))
    parser.add_argument("--merge", metavar="DIR", nargs="+",
                        help=_("merge the report folders of the N slices into the report of --report DIR, "
                               "the same as one run over the whole class writes, and stop"))


def _argument(text: str) -> Shard:
    try:
        return parse(text)
    except ShardError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def take(shard: Shard, found: list[T], single: bool, report_dir: Optional[str]) -> list[T]:
    """The slice of the submissions found that this run grades; with a
    report folder, the note that lets the slices be merged."""
    if single and shard.total > 1:
        raise ShardError(_("--shard %(shard)s: PATH is one student's, a class cannot be sliced") % {"shard": shard})
    chosen = select(found, shard)
    if report_dir is not None:
        write_note(report_dir, shard, len(found), [getattr(s, "student") for s in chosen])
    return chosen


def run_merge(args: argparse.Namespace, say) -> int:
    """./grade --merge DIR... --report OUT: the exit status of one run over
    the whole class (0 when every counted case passed, 1 otherwise), or 2
    when the folders cannot be merged."""
    if not args.report:
        say(_("--merge writes the class's report: --report DIR is missing"))
        return 2
    others = [name for name, given in (("PATH", args.path), ("--json", args.json), ("--junit", args.junit),
                                        ("--shard", args.shard)) if given]
    if others:
        say(_("--merge takes the slices' report folders and --report only, not %(options)s") % {"options": ", ".join(others)})
        return 2
    started = time.monotonic()
    try:
        results = merge(args.merge)
    except ShardError as error:
        say(str(error))
        return 2
    try:
        os.makedirs(args.report, exist_ok=True)
        report.write_folder(args.report, results)
    except OSError as error:
        say(_("cannot write %(file)s: %(error)s") % {"file": error.filename or args.report, "error": error.strerror})
        return 2
    width = shutil.get_terminal_size((120, 24)).columns if sys.stdout.isatty() else 120
    terminal.report(results, time.monotonic() - started, sys.stdout, width)
    sys.stdout.flush()
    say(_("%(count)d slices merged in %(folder)s (index.html, a page per student, gradebook.csv)") % {"count": len(args.merge), "folder": args.report})
    return 0 if everything_passed(results) else 1

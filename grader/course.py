"""A course file: the assignments of a course, each naming its programs,
their weights in the mark and the mark's scale, in TOML:

    scale = 20                      # the mark's scale (20 when not given)

    [assignments.tp3]
    programs = ["pgcd", "tri", "sommes", "tableau"]
    weights = { pgcd = 2 }          # 1 for a program not named here
    scale = 10                      # this assignment's own scale

./grade --course FILE --assignment tp3 grades tp3's programs and marks
them; with a course of one assignment, --assignment may be left out."""

from __future__ import annotations

import math
import sys
from dataclasses import dataclass, field
from typing import Any, Optional

from .i18n import _

SCALE = 20


class CourseError(Exception):
    """A course file that cannot be read, or an assignment it lacks."""


@dataclass
class Assignment:
    name: str
    programs: list[str]
    weights: dict[str, float] = field(default_factory=dict)
    scale: float = SCALE


def _number(value: Any, what: str) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value) or value <= 0:
        raise CourseError(_("%(what)s is %(value)r: a positive number is needed") % {"what": what, "value": value})
    return float(value)


def read(path: str, known: list[str]) -> dict[str, Assignment]:
    """The assignments of a course file, checked against the programs
    known."""
    try:
        import tomllib
    except ImportError:  # before Python 3.11
        raise CourseError(_("a course file needs Python 3.11 or later (its tomllib), not %(version)s")
                          % {"version": sys.version.split()[0]}) from None
    try:
        with open(path, "rb") as file:
            data = tomllib.load(file)
    except OSError as error:
        raise CourseError(_("cannot read %(file)s: %(error)s") % {"file": path, "error": error.strerror}) from None
    except tomllib.TOMLDecodeError as error:
        raise CourseError(_("%(file)s is not valid TOML: %(error)s") % {"file": path, "error": error}) from None
    scale = _number(data.get("scale", SCALE), "%s: scale" % path)
    table = data.get("assignments")
    if not isinstance(table, dict) or not table:
        raise CourseError(_("%(file)s names no assignment (a table [assignments.NAME] with its programs)") % {"file": path})
    assignments = {}
    for name, entry in table.items():
        where = "%s: assignment %s" % (path, name)
        if not isinstance(entry, dict):
            raise CourseError(_("%(where)s is not a table") % {"where": where})
        programs = entry.get("programs")
        if not isinstance(programs, list) or not programs or not all(isinstance(p, str) for p in programs):
            raise CourseError(_("%(where)s: programs must be a list of the programs' names") % {"where": where})
        unknown = [p for p in programs if p not in known]
        if unknown:
            raise CourseError(_("%(where)s: no program named %(names)s (the programs: %(programs)s)") % {
                "where": where, "names": ", ".join(unknown), "programs": " ".join(known)})
        if len(set(programs)) != len(programs):
            raise CourseError(_("%(where)s: a program is listed twice") % {"where": where})
        weights = entry.get("weights", {})
        if not isinstance(weights, dict):
            raise CourseError(_("%(where)s: weights must be a table, program = weight") % {"where": where})
        strays = [p for p in weights if p not in programs]
        if strays:
            raise CourseError(_("%(where)s: a weight for %(programs)s, which the assignment does not list") % {"where": where, "programs": ", ".join(strays)})
        assignments[name] = Assignment(
            name, list(programs), {p: _number(w, "%s: the weight of %s" % (where, p)) for p, w in weights.items()},
            _number(entry.get("scale", scale), "%s: scale" % where))
    return assignments


def choose(assignments: dict[str, Assignment], name: Optional[str], path: str) -> Assignment:
    if name is None:
        if len(assignments) == 1:
            return next(iter(assignments.values()))
        raise CourseError(_("%(file)s has %(count)d assignments: say which with --assignment (%(names)s)") % {
            "file": path, "count": len(assignments), "names": ", ".join(assignments)})
    if name not in assignments:
        raise CourseError(_("%(file)s has no assignment %(name)s (its assignments: %(names)s)") % {"file": path, "name": name, "names": ", ".join(assignments)})
    return assignments[name]

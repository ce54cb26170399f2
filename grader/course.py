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
        raise CourseError("%s is %r: a positive number is needed" % (what, value))
    return float(value)


def read(path: str, known: list[str]) -> dict[str, Assignment]:
    """The assignments of a course file, checked against the programs
    known."""
    try:
        import tomllib
    except ImportError:  # before Python 3.11
        raise CourseError("a course file needs Python 3.11 or later (its tomllib), not %s"
                          % sys.version.split()[0]) from None
    try:
        with open(path, "rb") as file:
            data = tomllib.load(file)
    except OSError as error:
        raise CourseError("cannot read %s: %s" % (path, error.strerror)) from None
    except tomllib.TOMLDecodeError as error:
        raise CourseError("%s is not valid TOML: %s" % (path, error)) from None
    scale = _number(data.get("scale", SCALE), "%s: scale" % path)
    table = data.get("assignments")
    if not isinstance(table, dict) or not table:
        raise CourseError("%s names no assignment (a table [assignments.NAME] with its programs)" % path)
    assignments = {}
    for name, entry in table.items():
        where = "%s: assignment %s" % (path, name)
        if not isinstance(entry, dict):
            raise CourseError("%s is not a table" % where)
        programs = entry.get("programs")
        if not isinstance(programs, list) or not programs or not all(isinstance(p, str) for p in programs):
            raise CourseError("%s: programs must be a list of the programs' names" % where)
        unknown = [p for p in programs if p not in known]
        if unknown:
            raise CourseError("%s: no program named %s (the programs: %s)" % (where, ", ".join(unknown),
                                                                               " ".join(known)))
        if len(set(programs)) != len(programs):
            raise CourseError("%s: a program is listed twice" % where)
        weights = entry.get("weights", {})
        if not isinstance(weights, dict):
            raise CourseError("%s: weights must be a table, program = weight" % where)
        strays = [p for p in weights if p not in programs]
        if strays:
            raise CourseError("%s: a weight for %s, which the assignment does not list" % (where, ", ".join(strays)))
        assignments[name] = Assignment(
            name, list(programs), {p: _number(w, "%s: the weight of %s" % (where, p)) for p, w in weights.items()},
            _number(entry.get("scale", scale), "%s: scale" % where))
    return assignments


def choose(assignments: dict[str, Assignment], name: Optional[str], path: str) -> Assignment:
    if name is None:
        if len(assignments) == 1:
            return next(iter(assignments.values()))
        raise CourseError("%s has %d assignments: say which with --assignment (%s)" % (
            path, len(assignments), ", ".join(assignments)))
    if name not in assignments:
        raise CourseError("%s has no assignment %s (its assignments: %s)" % (path, name, ", ".join(assignments)))
    return assignments[name]

"""Tallies and verdicts from the records: only the cases "as described"
count; a case counts as passed only when its record says so."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Optional

from .hints import ended_words, hints
from .records import (COUNTED, KINDS, PASSED, V_ABSENT, V_COMPILE_ERROR, V_PASSED, V_WRONG, CaseResult,
                      Difference, ProgramResult, Results, Run, StudentResult)
from .text import quoted


@dataclass
class Tally:
    passed: int = 0
    total: int = 0

    def add(self, other: "Tally") -> None:
        self.passed += other.passed
        self.total += other.total

    def cell(self) -> str:
        return "%d/%d" % (self.passed, self.total)

    @property
    def all_passed(self) -> bool:
        return self.passed == self.total


def by_kind(results: Results, program: ProgramResult) -> dict[str, Tally]:
    tallies = {kind: Tally() for kind in KINDS}
    for case in program.cases:
        kind = results.case(case.name).kind
        tallies[kind].total += 1
        tallies[kind].passed += case.status == PASSED
    return tallies


def counted(results: Results, program: ProgramResult) -> Tally:
    return by_kind(results, program)[COUNTED]


def beyond(results: Results, program: ProgramResult) -> Tally:
    tally = Tally()
    for kind, t in by_kind(results, program).items():
        if kind != COUNTED:
            tally.add(t)
    return tally


def student_total(results: Results, student: StudentResult) -> Tally:
    tally = Tally()
    for program in student.programs:
        tally.add(counted(results, program))
    return tally


def program_verdict(results: Results, program: ProgramResult) -> str:
    """The program's verdict from its cases (for one graded)."""
    if program.verdict in (V_ABSENT, V_COMPILE_ERROR):
        return program.verdict
    return V_PASSED if counted(results, program).all_passed else V_WRONG


def cell(results: Results, program: ProgramResult) -> str:
    """A gradebook's cell: passed/total, absent or compile error."""
    if program.verdict == V_ABSENT:
        return "absent"
    if program.verdict == V_COMPILE_ERROR:
        return "compile error"
    return counted(results, program).cell()


def everything_passed(results: Results) -> bool:
    return not results.interrupted and all(
        counted(results, p).all_passed and p.verdict not in (V_ABSENT, V_COMPILE_ERROR)
        for s in results.students for p in s.programs)


def main_run(case: CaseResult, difference: Optional[Difference] = None) -> Optional[Run]:
    """The run a difference (or the case's failure) comes from."""
    if difference is not None and 0 <= difference.run < len(case.runs):
        return case.runs[difference.run]
    return case.runs[-1] if case.runs else None


def cpu_limit(results: Results, name: str) -> float:
    """The processor time each run of the case had: a counted case has the
    whole budget, a case beyond the exercise a shorter one."""
    limits = results.limits
    if name in results._index() and not results.case(name).counted and "cpu_beyond" in limits:
        return limits["cpu_beyond"]
    return limits.get("cpu", 0)


def summary(case: CaseResult, results: Optional[Results] = None) -> list[str]:
    """A failing case in a few plain lines: how its run ended or its first
    difference, then a hint."""
    cpu = cpu_limit(results, case.name) if results is not None else 0
    output_cap = results.limits.get("output_cap", 0) if results is not None else 0
    lines: list[str] = []
    difference = case.differences[0] if case.differences else None
    run = main_run(case, difference)
    ended = ended_words(run, cpu, output_cap) if run is not None else ""
    if ended:
        lines.append(ended)
    if difference is not None and not (ended and difference.what == "status"):
        lines.append(difference_words(difference))
        lines.extend("hint: " + h for h in hints(difference, run))
    elif not ended:
        lines.extend(case.failures[:2] or [case.reason or "it failed"])
    return lines


def difference_words(difference: Difference) -> str:
    if difference.what == "status":
        return "status %s, expected %s" % (difference.actual, difference.expected)
    where = "standard output" if difference.what == "stdout" else "standard error"
    start = max(difference.offset - 30, difference.expected_start)
    lo = start - difference.expected_start
    hi = difference.offset - difference.expected_start + 50
    return "%s differs at byte %d: expected %s, got %s" % (
        where, difference.offset, quoted(difference.expected[lo:hi], 120), quoted(difference.actual[lo:hi], 120))


@dataclass
class Group:
    """Failing cases of one program that show the same thing."""
    lines: list[str]
    cases: list[str] = field(default_factory=list)


def difference_key(case: CaseResult) -> Optional[tuple]:
    """What makes two first differences the same one: where it is in its line
    (the line up to it) and the few bytes either side goes on with, whatever
    the rest of the outputs (results that differ from case to case)."""
    if not case.differences:
        return None
    d = case.differences[0]
    at = d.offset - d.expected_start
    line_start = d.expected.rfind("\n", 0, at) + 1
    run = main_run(case, d)
    return (d.what, d.expected[line_start:at], d.expected[at:at + 8], d.actual[at:at + 8],
            run.ended if run is not None else "", run.signal if run is not None else 0)


def merged(case_results: list[CaseResult], results: Optional[Results] = None) -> list[Group]:
    """The failing cases grouped by the same first difference (or the same
    summary), in the order of their first case; a group's lines are its
    first case's."""
    groups: dict[tuple, Group] = {}
    for case in case_results:
        if case.status == PASSED:
            continue
        lines = summary(case, results) if case.status != "not run" else [case.reason]
        key = difference_key(case) or tuple(lines)
        groups.setdefault(key, Group(lines)).cases.append(case.name)
    return list(groups.values())

"""Tallies and verdicts from the records: only the cases "as described"
count; a case counts as passed only when its record says so."""

from __future__ import annotations

import re
from dataclasses import dataclass, field
from typing import Optional

from .compiler import NOT_COMPILED, not_compiled
from .hints import ended_words, failure_words, hints
from .i18n import N_, _
from .records import (COUNTED, KINDS, NOT_RUN, PASSED, V_ABSENT, V_COMPILE_ERROR, V_INTERRUPTED, V_PASSED, V_WRONG,
                      Case, CaseResult, Difference, ProgramResult, Results, Run, StudentResult)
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
    if program.verdict in (V_ABSENT, V_COMPILE_ERROR, V_INTERRUPTED):
        return program.verdict
    return V_PASSED if counted(results, program).all_passed else V_WRONG


def unfinished(results: Results, program: ProgramResult) -> bool:
    """Whether a run stopped early left some of the program's counted cases
    not run."""
    return bool(results.interrupted) and any(
        c.status == NOT_RUN and results.case(c.name).counted for c in program.cases) \
        and program.verdict not in (V_ABSENT,)


def cell(results: Results, program: ProgramResult) -> str:
    """A gradebook's cell: passed/total, absent, compile error, or
    interrupted where the run stopped before it was done."""
    if program.verdict == V_INTERRUPTED:
        return "interrupted"
    if program.verdict == V_ABSENT:
        return "absent"
    if program.verdict == V_COMPILE_ERROR:
        return "compile error"
    return counted(results, program).cell()


# The words of cell(), which the gradebook keeps as they are, for a reader.
_CELL_WORDS = (N_("absent"), N_("compile error"), N_("interrupted"))


def shown_cell(results: Results, program: Optional[ProgramResult]) -> str:
    """cell() for a page or the terminal: passed/total, or why there is
    none in the reader's language (absent where there is no program)."""
    if program is None:
        return _("absent")
    said = cell(results, program)
    return _(said) if said in _CELL_WORDS else said


def everything_passed(results: Results) -> bool:
    return not results.interrupted and all(
        counted(results, p).all_passed and p.verdict not in (V_ABSENT, V_COMPILE_ERROR, V_INTERRUPTED)
        for s in results.students for p in s.programs)


def weight(results: Results, program: str) -> float:
    return float(results.weights.get(program, 1))


def mark(results: Results, student: StudentResult) -> float | None:
    """The student's mark on the scale: each program's share of its counted
    cases passed, weighted; None when a program was not finished (a run
    stopped early) or nothing is graded."""
    by_program = {p.program: p for p in student.programs}
    total_weight = 0.0
    earned = 0.0
    for program in results.programs:
        w = weight(results, program.name)
        total_weight += w
        result = by_program.get(program.name)
        if result is None or result.verdict in (V_ABSENT, V_COMPILE_ERROR):
            continue
        if result.verdict == V_INTERRUPTED:
            return None
        tally = counted(results, result)
        if tally.total:
            earned += w * tally.passed / tally.total
    if total_weight <= 0:
        return None
    return round(results.scale * earned / total_weight, 2)


def telling_order(results: Results, cases: list[CaseResult]) -> list[CaseResult]:
    """Failing cases, the one that tells most first: a difference in what
    the program wrote, then a run stopped by a signal, then a run stopped
    for its time or its output, then a wait, then a failure without
    details; each group in the cases' own order. A wrong word in a prompt
    shows before the waits it caused."""
    def rank(case: CaseResult) -> int:
        difference = case.differences[0] if case.differences else None
        run = main_run(case, difference)
        ended = run.ended if run is not None else ""
        if difference is not None and difference.what != "status" and ended in ("exited", ""):
            return 0
        if difference is not None and ended in ("exited", ""):
            return 1
        if run is not None and (ended == "signalled" or run.signal):
            return 2
        if ended in ("computing", "too_much_output", "time_limit"):
            return 3
        if ended == "waiting":
            return 4
        return 5 if case.runs or case.differences else 6
    return sorted(cases, key=rank)


_PARAMETERS = re.compile(r"\(([^()]*)\)\s*$")


def case_title(case: Case) -> str:
    """A case's title in words: a title's parameters written as the tests
    name them ("(sommes, InputClosed)") read as words ("input closed"),
    the program's own name left out."""
    title = case.title or _words(case.name)
    match = _PARAMETERS.search(title)
    if match:
        parts = [p.strip() for p in match.group(1).split(",")]
        said = [_split_words(p) for p in parts if p and p != case.program]
        title = (title[:match.start()].rstrip() + (" " + ", ".join(said) if said else "")).rstrip(" :")
    elif title.endswith(": " + case.program):
        title = title[:-len(case.program) - 2]
    return title


def _split_words(text: str) -> str:
    text = text.replace("_", " ")
    text = re.sub(r"(?<=[a-z0-9])(?=[A-Z])|(?<=[A-Z])(?=[A-Z][a-z])|(?<=[a-zA-Z])(?=[0-9])", " ", text)
    return text.lower()


def _words(name: str) -> str:
    """A case's name in words: Suite.MethodName/ParamName."""
    body = name.split("/", 1)[1] if name.count("/") == 2 else name
    test = body.split(".", 1)[-1]
    method, _, param = test.partition("/")
    return _split_words(method) + (": " + _split_words(param) if param else "")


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
    described = results is None or case.name not in results._index() or results.case(case.name).counted
    if difference is not None and not (ended and difference.what == "status"):
        lines.append(difference_words(difference, described))
        lines.extend(_("hint: %(hint)s") % {"hint": h} for h in hints(difference, run))
    elif not ended:
        lines.extend([failure_words(f, cpu, output_cap) for f in case.failures[:2]] or [case.reason or _("it failed")])
    return lines


def difference_words(difference: Difference, described: bool = True) -> str:
    """A difference in one line. Beyond the exercise, the other side is what
    this course's own version writes, never what the exercise expects."""
    if difference.what == "status":
        return (_("status %(actual)s, expected %(expected)s") if described else _(
            "status %(actual)s, this course's own version %(expected)s")) % {
                "actual": difference.actual, "expected": difference.expected}
    where = _("standard output") if difference.what == "stdout" else _("standard error")
    start = max(difference.offset - 30, difference.expected_start)
    lo = start - difference.expected_start
    hi = difference.offset - difference.expected_start + 50
    if not described:
        return _("%(where)s differs at byte %(offset)d: this course's own version, %(expected)s; the program, "
                 "%(actual)s") % {"where": where, "offset": difference.offset,
                                  "expected": quoted(difference.expected[lo:hi], 120),
                                  "actual": quoted(difference.actual[lo:hi], 120)}
    return _("%(where)s differs at byte %(offset)d: expected %(expected)s, got %(actual)s") % {
        "where": where, "offset": difference.offset, "expected": quoted(difference.expected[lo:hi], 120),
        "actual": quoted(difference.actual[lo:hi], 120)}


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
    for case in telling_order(results, case_results) if results is not None else case_results:
        if case.status == PASSED:
            continue
        lines = summary(case, results) if case.status != "not run" else [case.reason]
        key = difference_key(case) or tuple(lines)
        groups.setdefault(key, Group(lines)).cases.append(case.name)
    return list(groups.values())


def assemble(results: Results, found, names: list[str], compiled, outcomes, stopped: str) -> dict:
    """The assemble stage: each student's record from what was found,
    compiled and run, into results.students; the seconds each case took,
    by (student, program, case). A program that a stop left unfinished
    (not compiled, or counted cases not run) is marked interrupted."""
    seconds: dict[tuple[str, str, str], float] = {}
    for index, sub in enumerate(found):
        record = StudentResult(sub.student, sub.submitted, list(sub.notes), name=sub.name,
                               platform_id=sub.platform_id, download=sub.download)
        for program in names:
            entry = sub.entries.get(program)
            mine = [c for c in results.cases if c.program == program]
            result = ProgramResult(program, V_PASSED, source=_shown_sources(entry) if entry else "",
                                   note=sub.refused.get(program, ""))
            done = compiled.get((index, program))
            if entry is None:
                result.verdict = V_ABSENT
                result.cases = [CaseResult(c.name, NOT_RUN, _("not submitted")) for c in mine]
            elif entry.language != "executable" and (done is None or not done.ok):
                result.compiled = done or not_compiled(stopped)
                unfinished_compile = bool(stopped) and (done is None or any(
                    e.startswith(_(NOT_COMPILED) % {"why": ""}) for e in done.errors))
                result.verdict = V_INTERRUPTED if unfinished_compile else V_COMPILE_ERROR
                result.cases = [CaseResult(c.name, NOT_RUN, _(NOT_COMPILED) % {"why": stopped} if unfinished_compile
                                           else _("does not compile")) for c in mine]
            else:
                result.compiled = done
                result.cases = [outcomes.get((index, program, c.name)) or CaseResult(c.name, NOT_RUN, _("not run"))
                                for c in mine]
                for c in result.cases:
                    seconds[(sub.student, program, c.name)] = c.seconds
                if stopped and any(c.status == NOT_RUN and results.case(c.name).counted for c in result.cases):
                    result.verdict = V_INTERRUPTED
            result.verdict = program_verdict(results, result) if result.verdict == V_PASSED else result.verdict
            record.programs.append(result)
        results.students.append(record)
    return seconds


def _shown_sources(entry) -> str:
    return " ".join([entry.shown] + [shown for _, shown in entry.others])


def handed_in(found, names: list[str]) -> list[str]:
    """The programs that some student handed in (or tried to)."""
    return [n for n in names if any(n in s.entries or n in s.refused for s in found)]

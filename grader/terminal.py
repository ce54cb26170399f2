"""What ./grade prints: the table (student x program for a class, program
x kind for one student), the differences merged, the verdict; and the
progress line while it runs, on a terminal only."""

from __future__ import annotations

import sys
import time
from typing import TextIO

from .confine import launcher_words
from .hints import kind_short, kind_words
from .i18n import _, decimal, ngettext
from .records import COUNTED, KINDS, PASSED, V_ABSENT, V_COMPILE_ERROR, V_INTERRUPTED, Results
from .scoring import beyond, by_kind, counted, everything_passed, mark, merged, shown_cell, student_total
from .text import plain

BEYOND = [k for k in KINDS if k != COUNTED]


def duration(seconds: float) -> str:
    if seconds < 60:
        return _("%(seconds)s s") % {"seconds": decimal(seconds, "%.0f" if seconds >= 10 else "%.1f")}
    return _("%(minutes)d min %(seconds)02d s") % {"minutes": seconds // 60, "seconds": seconds % 60}


def _table(rows: list[list[str]], out: TextIO, width: int) -> None:
    """Columns fitted to their widths; split into blocks that fit the
    terminal, the first column repeated."""
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    start = 1
    while start < len(widths):
        used = widths[0]
        end = start
        while end < len(widths) and (end == start or used + 2 + widths[end] <= width):
            used += 2 + widths[end]
            end += 1
        if start > 1:
            out.write("\n")
        for row in rows:
            cols = [row[0].ljust(widths[0])] + [row[i].ljust(widths[i]) for i in range(start, end)]
            out.write("  ".join(cols).rstrip() + "\n")
        start = end


def class_table(results: Results, out: TextIO, width: int = 120) -> None:
    handed = [p.name for p in results.programs
              if any(pr.program == p.name and pr.verdict != V_ABSENT for s in results.students for pr in s.programs)]
    nobody = [p.name for p in results.programs if p.name not in handed]
    # With an assignment, its mark on its scale beside the total.
    marked = bool(results.assignment)
    rows = [[_("student")] + handed + [_("total")]
            + ([_("mark /%(scale)s") % {"scale": _number(results.scale)}] if marked else [])]
    for student in results.students:
        by_program = {p.program: p for p in student.programs}
        row = [plain(student.shown())]
        for name in handed:
            program = by_program.get(name)
            row.append("-" if program is None or program.verdict == V_ABSENT else
                       _("no compile") if program.verdict == V_COMPILE_ERROR else shown_cell(results, program))
        row.append(student_total(results, student).cell())
        if marked:
            given = mark(results, student)
            row.append(_number(given) if given is not None else "-")
        rows.append(row)
    if handed:
        _table(rows, out, width)
    if nobody:
        out.write(_("handed in by nobody: %(programs)s") % {"programs": ", ".join(nobody)} + "\n")
    out.write(_("(-: not submitted; no compile: does not compile; a cell counts the cases as described)") + "\n")


def _number(value: float) -> str:
    return decimal(value, "%.2f").rstrip("0").rstrip(".,")




def student_table(results: Results, out: TextIO, width: int = 120) -> None:
    student = results.students[0]
    # The kinds beyond the exercise that were run (with --beyond).
    run = {c.kind for c in results.cases}
    shown = [k for k in BEYOND if k in run]
    rows = [[_("program"), kind_words(COUNTED)] + [kind_short(k) for k in shown]]
    absent = [p.program for p in student.programs if p.verdict == V_ABSENT]
    for program in student.programs:
        if program.verdict == V_ABSENT:
            continue
        elif program.verdict == V_COMPILE_ERROR:
            rows.append([program.program, _("does not compile")] + [""] * len(shown))
        else:
            tallies = by_kind(results, program)
            rows.append([program.program] + [shown_cell(results, program) if k == COUNTED else
                                             tallies[k].cell() if tallies[k].total else "-"
                                             for k in [COUNTED] + shown])
    if len(rows) > 1:
        _table(rows, out, width)
    if absent:
        out.write(_("not submitted: %(programs)s") % {"programs": ", ".join(absent)} + "\n")
    if shown:
        out.write(_("(%(kinds)s: beyond the exercise, not counted)") % {
            "kinds": ", ".join(kind_short(k) for k in shown)} + "\n")


def front(results: Results, out: TextIO) -> None:
    for line in results.compiler:
        out.write(plain(line) + "\n")
    if results.confinement:
        out.write(plain(results.confinement) + "\n")
    if results.assignment:
        out.write(_("assignment %(name)s, marked out of %(scale)s") % {
            "name": plain(results.assignment), "scale": _number(results.scale)} + "\n")


def notes(results: Results, out: TextIO) -> None:
    for note in results.notes:
        out.write(plain(note) + "\n")
    for student in results.students:
        for note in student.notes:
            out.write((plain(note) if results.single else _("%(student)s: %(note)s") % {
                "student": plain(student.shown()), "note": plain(note)}) + "\n")


def differences(results: Results, out: TextIO, counted_only: bool = False) -> None:
    """For one student: each program's failing cases, identical ones merged;
    the counted ones of every program first, those beyond the exercise
    after them."""
    for is_counted in (True, False):
        if counted_only and not is_counted:
            continue
        for student in results.students:
            for program in student.programs:
                if program.verdict == V_COMPILE_ERROR and program.compiled is not None:
                    if is_counted:
                        out.write("\n" + _("%(program)s: does not compile (%(command)s)") % {
                            "program": program.program, "command": plain(program.compiled.command)} + "\n")
                        for line in program.compiled.errors[:8]:
                            out.write("  %s\n" % plain(launcher_words(line)))
                    continue
                if program.verdict == V_ABSENT:
                    continue
                cases = [c for c in program.cases if c.status != PASSED and results.case(c.name).counted == is_counted]
                for group in merged(cases, results):
                    first = results.case(group.cases[0])
                    title = {"program": program.program, "title": plain(_title(first)),
                             "kind": kind_words(first.kind)}
                    heading = _("%(program)s, %(title)s") % title if is_counted else _(
                        "%(program)s, beyond the exercise (%(kind)s, not counted), %(title)s") % title
                    if len(group.cases) > 1:
                        heading += " " + ngettext("(and the same difference in %(count)d more case)",
                                                  "(and the same difference in %(count)d more cases)",
                                                  len(group.cases) - 1) % {"count": len(group.cases) - 1}
                    out.write("\n" + heading + "\n")
                    for line in group.lines:
                        out.write("  %s\n" % plain(line))


def _title(case) -> str:
    from .report import case_title
    return case_title(case)


def verdict(results: Results, seconds: float) -> str:
    took = {"took": duration(seconds)}
    stopped = _("Stopped early: %(reason)s.") % {"reason": results.interrupted} + " " if results.interrupted else ""
    if results.single:
        student = results.students[0]
        total = student_total(results, student)
        extra = [beyond(results, p) for p in student.programs if p.verdict not in (V_ABSENT, V_COMPILE_ERROR)]
        b_passed, b_total = sum(t.passed for t in extra), sum(t.total for t in extra)
        beyond_words = ngettext("; beyond the exercise, %(passed)d of %(total)d passed (not counted)",
                                "; beyond the exercise, %(passed)d of %(total)d passed (not counted)", b_passed) % {
            "passed": b_passed, "total": b_total} if b_total else ""
        if everything_passed(results):
            return stopped + ngettext("%(count)d counted case passed%(beyond)s (%(took)s).",
                                      "All %(count)d counted cases passed%(beyond)s (%(took)s).", total.total) % {
                "count": total.total, "beyond": beyond_words, **took}
        parts = []
        wrong = [p.program for p in student.programs
                 if p.verdict not in (V_ABSENT, V_COMPILE_ERROR, V_INTERRUPTED) and not counted(results, p).all_passed]
        if wrong:
            parts.append(_("cases differ in %(programs)s") % {"programs": ", ".join(wrong)})
        unfinished = [p.program for p in student.programs if p.verdict == V_INTERRUPTED]
        if unfinished:
            parts.append(_("not finished: %(programs)s") % {"programs": ", ".join(unfinished)})
        broken = [p.program for p in student.programs if p.verdict == V_COMPILE_ERROR]
        if broken:
            parts.append(ngettext("%(programs)s does not compile", "%(programs)s do not compile", len(broken))
                         % {"programs": ", ".join(broken)})
        absent = sum(1 for p in student.programs if p.verdict == V_ABSENT)
        if absent:
            parts.append(ngettext("%(count)d program not submitted", "%(count)d programs not submitted", absent)
                         % {"count": absent})
        return stopped + ngettext("%(passed)d of %(total)d counted cases passed: %(faults)s%(beyond)s (%(took)s).",
                                  "%(passed)d of %(total)d counted cases passed: %(faults)s%(beyond)s (%(took)s).",
                                  total.passed) % {
            "passed": total.passed, "total": total.total, "faults": _("; ").join(parts), "beyond": beyond_words,
            **took}
    full = sum(1 for s in results.students if all(
        p.verdict not in (V_ABSENT, V_COMPILE_ERROR) and counted(results, p).all_passed for p in s.programs))
    return stopped + _("%(students)s, %(programs)s: %(full)s (%(took)s).") % {
        "students": ngettext("%(count)d student", "%(count)d students", len(results.students)) % {
            "count": len(results.students)},
        "programs": ngettext("%(count)d program", "%(count)d programs", len(results.programs)) % {
            "count": len(results.programs)},
        "full": ngettext("%(count)d passed every counted case", "%(count)d passed every counted case", full) % {
            "count": full},
        **took}


def report(results: Results, seconds: float, out: TextIO, width: int) -> None:
    front(results, out)
    notes(results, out)
    out.write("\n")
    if results.single:
        student_table(results, out, width)
    else:
        class_table(results, out, width)
    out.write("\n" + verdict(results, seconds) + "\n")
    if results.single:
        differences(results, out)


class Progress:
    """A line on standard error, rewritten in place, on a terminal only."""

    def __init__(self, stream: TextIO = sys.stderr) -> None:
        self.stream = stream
        self.live = stream.isatty()
        self.last = 0.0
        self.shown = False

    def show(self, text: str, force: bool = False) -> None:
        if not self.live:
            return
        now = time.monotonic()
        if not force and now - self.last < 0.2:
            return
        self.last = now
        self.stream.write("\r\x1b[K" + text)
        self.stream.flush()
        self.shown = True

    def clear(self) -> None:
        if self.live and self.shown:
            self.stream.write("\r\x1b[K")
            self.stream.flush()
            self.shown = False

"""The reports of --report DIR, rendered from the records alone:

    index.html        the class page, linking each student's page
    <student>.html    a student's page, readable by the student alone
    <student>/        the inputs too long to show, saved to be replayed
    gradebook.csv     a row per student, for a spreadsheet (exports.py says
                      what it holds, and the platform's files beside it)
    results.json      the records themselves

Every function here is a pure function of a Results: the same records give
the same bytes, so that the pages can be rendered again from results.json
(render_folder), or from records merged from several runs."""

from __future__ import annotations

import html
import json
import os
import re
import unicodedata

from .confine import launcher_words
from .hints import ended_sentence, ended_words, failure_words, hints, kind_words, restates_the_end
from .i18n import _, decimal, language, ngettext, pgettext
from .records import (COUNTED, PASSED, UNCHECKED, V_ABSENT, V_COMPILE_ERROR, V_INTERRUPTED, Case, CaseResult,
                      Difference, ProgramResult, Results, Run, StudentResult)
from .scoring import (by_kind, counted, cpu_limit, main_run, mark, program_verdict, shown_cell, student_total,
                      telling_order)
from .text import as_bytes, html_bytes, plain

# An input longer than this (bytes or lines) is shown by its first bytes and
# saved in a file.
SHOWN_INPUT = 600
SHOWN_LINES = 20
# Around a difference: the lines shown before it and at most after it.
LINES_BEFORE = 6
LINES_AFTER = 14

STYLE = """
body { font-family: sans-serif; max-width: 70em; margin: 1em auto; padding: 0 1em; color: #222; }
h1 { font-size: 1.5em; } h2 { font-size: 1.2em; margin-top: 2em; border-bottom: 1px solid #ccc; }
h3 { font-size: 1em; margin-bottom: 0.3em; }
.passed { color: #176f2c; } .wrong, .error { color: #b00020; } .absent { color: #666; }
table { border-collapse: collapse; } td, th { border: 1px solid #ccc; padding: 0.2em 0.6em; text-align: left; }
pre { background: #f6f6f6; padding: 0.5em; overflow: auto; white-space: pre-wrap; word-break: break-all;
      margin: 0.2em 0; max-height: 30em; }
.side { display: grid; grid-template-columns: 1fr 1fr; gap: 1em; } .side > div { min-width: 0; }
mark { background: #ffd54f; } .nl, .sp, .esc { color: #888; } .sp { color: #c62828; }
.hint { background: #e8f0fe; padding: 0.3em 0.6em; border-left: 3px solid #1a73e8; margin: 0.3em 0; }
.case { margin: 1em 0 1.5em 0; } .note { color: #555; } details { margin: 1em 0; }
"""


def file_names(results: Results) -> dict[str, str]:
    """Each student's page, a file name made of safe characters, unique."""
    names: dict[str, str] = {}
    taken: set[str] = {"index", "gradebook", "results"}
    for student in results.students:
        base = unicodedata.normalize("NFKD", student.student)
        base = re.sub(r"[^A-Za-z0-9._-]+", "_", "".join(c for c in base if not unicodedata.combining(c)))
        base = base.strip("._") or "student"
        name, n = base, 2
        while name.lower() in taken:
            name, n = "%s_%d" % (base, n), n + 1
        taken.add(name.lower())
        names[student.student] = name
    return names


def results_json(results: Results) -> str:
    return json.dumps(results.to_data(), indent=1, sort_keys=True, ensure_ascii=True) + "\n"


def render(results: Results) -> dict[str, bytes]:
    """Every file of the report folder, by its path there."""
    from . import exports
    files: dict[str, bytes] = {}
    names = file_names(results)
    files["index.html"] = class_page(results, names).encode("utf-8")
    pages: dict[str, dict[str, bytes]] = {}
    for student in results.students:
        page, saved = student_page(results, student, names[student.student])
        mine = {names[student.student] + ".html": page.encode("utf-8")}
        mine.update(saved)
        files.update(mine)
        pages[student.student] = mine
    files.update(exports.report_files(results, pages))
    files["results.json"] = results_json(results).encode("utf-8")
    return files


def write_folder(folder: str, results: Results) -> list[str]:
    """Writes the report into folder (which exists); the paths written."""
    written = []
    for path, data in sorted(render(results).items()):
        full = os.path.join(folder, *path.split("/"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as file:
            file.write(data)
        written.append(path)
    return written


def render_folder(folder: str) -> list[str]:
    """Renders a report folder again from its results.json."""
    with open(os.path.join(folder, "results.json"), encoding="utf-8") as file:
        results = Results.from_data(json.load(file))
    return write_folder(folder, results)


def _e(text: str) -> str:
    return html.escape(plain(text))


def _lines(text: str) -> str:
    """Lines of words (a compiler's messages) for a <pre>, each escaped."""
    return "\n".join(_e(line) for line in text.split("\n"))


def _head(title: str) -> str:
    return ('<!DOCTYPE html>\n<html lang="%s">\n<head>\n<meta charset="utf-8">\n'
            '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
            "<title>%s</title>\n<style>%s</style>\n</head>\n<body>\n" % (language(), _e(title), STYLE))


def _front(results: Results) -> str:
    lines = [_e(line) for line in results.compiler]
    if results.confinement:
        lines.append(_e(results.confinement))
    if results.assignment:
        lines.append(_e(_("Assignment %(name)s, marked out of %(scale)s.") % {
            "name": results.assignment, "scale": _number(results.scale)}))
    if results.interrupted:
        lines.append("<strong>%s</strong>" % _e(_("Stopped early: %(reason)s; the programs not finished are marked "
                                                  "interrupted.") % {"reason": results.interrupted}))
    return "".join('<p class="note">%s</p>\n' % line for line in lines)


def _number(value: float) -> str:
    return decimal(value, "%.2f").rstrip("0").rstrip(".,")


def _verdict_class(verdict: str) -> str:
    return {"passed": "passed", "wrong": "wrong", V_ABSENT: "absent", V_COMPILE_ERROR: "error",
            V_INTERRUPTED: "absent"}.get(verdict, "")


def class_page(results: Results, names: dict[str, str]) -> str:
    out = [_head(_("Grades")), "<h1>%s</h1>\n" % _e(_("Grades")), _front(results)]
    out.append("<p>%s</p>\n" % _e(_("Each cell: the cases passed of those the exercise describes. "
                                     "A student's page shows what differs.")))
    out.append("<table>\n<tr><th>%s</th>%s<th>%s</th><th>%s</th></tr>\n" % (
        _e(_("student")), "".join("<th>%s</th>" % _e(p.name) for p in results.programs), _e(_("total")),
        _e(_("mark (of %(scale)s)") % {"scale": _number(results.scale)})))
    for student in results.students:
        by_program = {p.program: p for p in student.programs}
        cells = []
        for program in results.programs:
            result = by_program.get(program.name)
            verdict = program_verdict(results, result) if result else V_ABSENT
            text = shown_cell(results, result)
            cells.append('<td class="%s">%s</td>' % (_verdict_class(verdict), _e(text)))
        given = mark(results, student)
        out.append('<tr><td><a href="%s.html">%s</a></td>%s<td>%s</td><td>%s</td></tr>\n' % (
            html.escape(names[student.student]), _e(student.shown()), "".join(cells),
            student_total(results, student).cell(), _number(given) if given is not None else "-"))
    out.append("</table>\n")
    if results.notes or any(s.notes for s in results.students):
        out.append("<h2>%s</h2>\n<ul>\n" % _e(_("Files handed in")))
        for note in results.notes:
            out.append("<li>%s</li>\n" % _e(note))
        for student in results.students:
            for note in student.notes:
                out.append("<li>%s</li>\n" % _e(_("%(student)s: %(note)s") % {"student": student.shown(),
                                                                             "note": note}))
        out.append("</ul>\n")
    out.append("</body>\n</html>\n")
    return "".join(out)


def student_page(results: Results, student: StudentResult, name: str) -> tuple[str, dict[str, bytes]]:
    saved: dict[str, bytes] = {}
    total = student_total(results, student)
    out = [_head(_("%(student)s: results") % {"student": student.shown()}), "<h1>%s</h1>\n" % _e(student.shown()),
           _front(results)]
    out.append("<p>%s</p>\n" % ngettext(
        "<strong>%(passed)d of %(total)d</strong> case passed among those the exercises describe.",
        "<strong>%(passed)d of %(total)d</strong> cases passed among those the exercises describe.",
        total.passed) % {"passed": total.passed, "total": total.total})
    if student.notes:
        out.append("<p>%s</p>\n<ul>\n%s</ul>\n" % (_e(_("About the files handed in:")), "".join(
            "<li>%s</li>\n" % _e(n) for n in student.notes)))
    out.append("<table>\n<tr><th>%s</th><th>%s</th><th>%s</th></tr>\n" % (
        _e(_("program")), _e(_("result")), _e(_("beyond the exercise"))))
    for program in student.programs:
        verdict = program_verdict(results, program)
        extra = by_kind(results, program)
        beyond = [(k, t) for k, t in extra.items() if k != COUNTED and t.total]
        out.append('<tr><td><a href="#%s">%s</a></td><td class="%s">%s</td><td>%s</td></tr>\n' % (
            html.escape(program.program), _e(program.program), _verdict_class(verdict),
            _e(_program_line(results, program)),
            _e(", ".join(_("%(kind)s %(cell)s") % {"kind": kind_words(k), "cell": t.cell()} for k, t in beyond)
               if program.verdict not in (V_ABSENT, V_COMPILE_ERROR) else "")))
    out.append("</table>\n")
    for program in student.programs:
        out.append(_program_section(results, program, name, saved))
    out.append("</body>\n</html>\n")
    return "".join(out), saved


def _program_line(results: Results, program: ProgramResult) -> str:
    if program.verdict == V_ABSENT:
        return _("not submitted (%(why)s)") % {"why": program.note} if program.note else _("not submitted")
    if program.verdict == V_COMPILE_ERROR:
        return _("does not compile")
    if program.verdict == V_INTERRUPTED:
        return _("interrupted")
    tally = counted(results, program)
    return ngettext("%(cell)s case passed", "%(cell)s cases passed", tally.passed) % {"cell": tally.cell()}


# The words a cell may hold instead of passed/total, as scoring writes them.
def program_description(results: Results, name: str) -> str:
    """The program's description from the manifest, in the reader's language
    when the catalog has it."""
    description = next((p.description for p in results.programs if p.name == name), "")
    return pgettext("program", description) if description else ""


def case_title(case: Case) -> str:
    """A case's title in the reader's language: the words of its test, then
    those of its parameter ("(sommes, InputClosed)": sommes, and the words of
    InputClosed). A piece the catalog lacks stays as the title has it. The
    program's own name, which the page or the line already shows, is left
    out of the parameter."""
    title = case.title or words(case.name)
    head, colon, parameter = title.partition(": ")
    out = pgettext("case", head)
    pair = re.fullmatch(r"\((\w+), (\w+)\)", parameter)
    if pair:
        words_of = pgettext("case", _split_words(pair.group(2)))
        parameter = words_of if pair.group(1) == case.program else "%s, %s" % (pair.group(1), words_of)
    elif parameter == case.program:
        parameter = ""
    elif parameter:
        parameter = pgettext("case", parameter)
    return _("%(test)s: %(parameter)s") % {"test": out, "parameter": parameter} if parameter else out


def _program_section(results: Results, program: ProgramResult, name: str, saved: dict[str, bytes]) -> str:
    out = ['<h2 id="%s">%s</h2>\n' % (html.escape(program.program), _e(program.program))]
    description = program_description(results, program.program)
    if description:
        out.append('<p class="note">%s</p>\n' % _e(description))
    if program.source:
        out.append("<p>%s</p>\n" % _("Graded from <code>%(source)s</code>.") % {"source": _e(program.source)})
    if program.verdict == V_ABSENT:
        out.append('<p class="absent">%s</p>\n' % (_("Not submitted: %(why)s.") % {"why": _e(program.note)}
                                                    if program.note else _e(_("Not submitted."))))
        return "".join(out)
    if program.compiled is not None:
        compiled = program.compiled
        if compiled.ok:
            said = ngettext("Compiled with <code>%(command)s</code>, with %(count)d warning.",
                            "Compiled with <code>%(command)s</code>, with %(count)d warnings.",
                            len(compiled.warnings)) if compiled.warnings else _(
                "Compiled with <code>%(command)s</code>, without warnings.")
            out.append("<p>%s</p>\n" % said % {"command": _e(compiled.command), "count": len(compiled.warnings)})
            if compiled.warnings:
                out.append("<pre>%s</pre>\n" % _lines(launcher_words("\n".join(compiled.warnings))))
        else:
            out.append('<p class="error">%s</p>\n' % _("Does not compile, with <code>%(command)s</code>. "
                                                        "The compiler says:") % {"command": _e(compiled.command)})
            out.append("<pre>%s</pre>\n" % _lines(launcher_words(compiled.output or "\n".join(compiled.errors))))
            return "".join(out)
    tally = counted(results, program)
    failing = telling_order(results, [c for c in program.cases
                                      if c.status != PASSED and results.case(c.name).counted])
    beyond = telling_order(results, [c for c in program.cases
                                     if c.status != PASSED and not results.case(c.name).counted])
    if not failing:
        out.append('<p class="passed">%s</p>\n' % _e(_("Every case the exercise describes passed (%(cell)s).")
                                                      % {"cell": tally.cell()}))
    else:
        out.append('<p class="wrong">%s</p>\n' % _e(ngettext(
            "%(failing)d of %(total)d cases the exercise describes differs.",
            "%(failing)d of %(total)d cases the exercise describes differ.", len(failing))
            % {"failing": len(failing), "total": tally.total}))
        for index, case in enumerate(failing, 1):
            out.append(_case_block(results, program.program, case, "%s-%d" % (program.program, index), name,
                                   saved))
    if beyond:
        out.append("<details><summary>%s</summary>\n<p>%s</p>\n" % (
            _e(ngettext("Beyond the exercise: %(count)d case differs (not counted)",
                        "Beyond the exercise: %(count)d cases differ (not counted)", len(beyond))
               % {"count": len(beyond)}),
            _e(_("These cases check what the exercise leaves open, or what this course's own versions do "
                 "beyond it; they are not part of the grade."))))
        for index, case in enumerate(beyond, 1):
            out.append(_case_block(results, program.program, case, "%s-beyond-%d" % (program.program, index),
                                   name, saved))
        out.append("</details>\n")
    return "".join(out)


def _case_title(results: Results, name: str) -> str:
    return case_title(results.case(name))


def words(name: str) -> str:
    """A case's name in words: Suite.MethodName/ParamName."""
    body = name.split("/", 1)[1] if name.count("/") == 2 else name
    test = body.split(".", 1)[-1]
    method, _slash, param = test.partition("/")
    return _split_words(method) + (": " + _split_words(param) if param else "")


def _split_words(text: str) -> str:
    """The words of a CamelCase name: InputClosed gives "input closed"."""
    text = text.replace("_", " ")
    text = re.sub(r"(?<=[a-z0-9])(?=[A-Z])|(?<=[A-Z])(?=[A-Z][a-z])|(?<=[a-zA-Z])(?=[0-9])", " ", text)
    return text.lower()


def _case_block(results: Results, program: str, case: CaseResult, anchor: str, student_file: str,
                saved: dict[str, bytes]) -> str:
    kind = results.case(case.name).kind
    out = ['<div class="case" id="%s">\n<h3>%s</h3>\n' % (html.escape(anchor), _e(_case_title(results, case.name)))]
    if kind != COUNTED:
        out.append('<p class="note">%s</p>\n' % _e(_("Kind: %(kind)s.") % {"kind": kind_words(kind)}))
    difference = case.differences[0] if case.differences else None
    run = main_run(case, difference)
    if case.status == UNCHECKED or (case.status != PASSED and not case.runs and not case.differences):
        out.append("<p>%s</p>\n" % _e(case.reason or "; ".join(case.failures) or _("not passed")))
        out.append("</div>\n")
        return "".join(out)
    ended = ""
    cpu, cap = cpu_limit(results, case.name), results.limits.get("output_cap", 0)
    if run is not None:
        out.append(_input_block(run, anchor, student_file, saved))
        ended = ended_sentence(run, cpu, cap)
        if ended:
            out.append('<p class="wrong">%s</p>\n' % _e(ended))
    if difference is not None:
        out.append(_difference_block(difference, kind == COUNTED))
        for hint in hints(difference, run):
            out.append('<p class="hint">%s</p>\n' % _e(_("Hint: %(hint)s.") % {"hint": hint}))
        if len(case.differences) > 1:
            out.append('<p class="note">%s</p>\n' % _e(ngettext(
                "And %(count)d more difference in this case.", "And %(count)d more differences in this case.",
                len(case.differences) - 1) % {"count": len(case.differences) - 1}))
    elif run is not None and not ended_words(run) and run.out:
        out.append("<p>%s</p>\n<pre>%s</pre>\n" % (_e(_("It wrote:")), html_bytes(run.out[:4000])))
    failures = [f for f in case.failures if not (ended and restates_the_end(f))]
    for failure in failures[:3]:
        out.append("<p>%s</p>\n" % _e(failure_words(failure, cpu, cap)))
    if case.reason:
        out.append('<p class="note">%s</p>\n' % _e(case.reason))
    if run is not None and run.err and not (difference and difference.what == "stderr"):
        out.append("<p>%s</p>\n<pre>%s</pre>\n" % (_e(_("On standard error it wrote:")), html_bytes(launcher_words(run.err[:2000], as_bytes=True))))
    out.append("</div>\n")
    return "".join(out)


def _binary(data: bytes) -> bool:
    """Whether bytes are not text: many that are neither printable ASCII,
    white space nor UTF-8."""
    if not data:
        return False
    sample = data[:4096]
    text = sum(1 for b in sample if 0x20 <= b < 0x7F or b in b"\n\r\t")
    try:
        sample.decode("utf-8")
        return False
    except UnicodeDecodeError as error:
        if error.start >= len(sample) - 3:  # a character cut at the sample's end
            return False
    return text < 0.9 * len(sample)


def _input_block(run: Run, anchor: str, student_file: str, saved: dict[str, bytes]) -> str:
    if run.stdin == "closed":
        return "<p>%s</p>\n" % _e(_("Run with its input closed."))
    given = as_bytes(run.input)
    size = run.input_size if run.input_size is not None else len(given)
    how = ""
    if run.stdout == "broken_pipe":
        how = _("Its output went into a pipe whose reader had gone.")
    elif run.stdout == "closed":
        how = _("Its output was closed.")
    elif run.stdout == "file":
        how = _("Its output went into a file that cannot be written.")
    how = " " + _e(how) if how else ""
    if not given:
        return "<p>%s%s</p>\n" % (_e(_("Run with an empty input.")), how)
    binary = _binary(given)
    if not binary and size <= SHOWN_INPUT and given.count(b"\n") <= SHOWN_LINES and len(given) == size:
        return "<p>%s%s</p>\n<pre>%s</pre>\n" % (_e(_("The input given:")), how, html_bytes(given))
    whole = len(given) == size
    # A replay file holds the whole input, or says in its name that it is
    # only its first bytes.
    path = "%s/%s.input" % (student_file, anchor) if whole else "%s/%s.first-%d-bytes.input" % (
        student_file, anchor, len(given))
    saved[path] = given
    if binary:
        shown = given[:32]
        head = "<p>%s%s</p>\n<pre>%s</pre>\n" % (_e(_(
            "The input given: %(size)d bytes of binary data (not text), the first %(shown)d:") % {
                "size": size, "shown": len(shown)}), how, html_bytes(shown) + "...")
    else:
        shown = given[:SHOWN_INPUT]
        if shown.count(b"\n") > SHOWN_LINES:
            shown = b"\n".join(shown.split(b"\n")[:SHOWN_LINES]) + b"\n"
        head = "<p>%s%s</p>\n<pre>%s</pre>\n" % (_e(_("The input given, %(size)d bytes, of which the first "
                                                      "%(shown)d:") % {"size": size, "shown": len(shown)}), how,
                                                 html_bytes(shown) + "...")
    facts = {"kept": len(given), "path": html.escape(path), "program": html.escape(run.program or _("program"))}
    if whole:
        tail = "<p>%s</p>\n" % _('The whole input is in <a href="%(path)s"><code>%(path)s</code></a>; to replay '
                                 'it: <code>./%(program)s &lt; %(path)s</code>') % facts
    else:
        tail = "<p>%s</p>\n" % _('Only its first %(kept)d bytes were kept, in <a href="%(path)s"><code>%(path)s'
                                 '</code></a>: a run from that file is not the same run, as the input is cut.') % facts
    return head + tail


def _window(data: bytes, offset: int) -> tuple[bytes, int, str, str]:
    """The lines around offset: (bytes, offset within them, what is cut
    before, what is cut after)."""
    start = 0
    lines_before = 0
    at = offset
    while lines_before < LINES_BEFORE:
        found = data.rfind(b"\n", 0, max(0, at - 1))
        if found < 0:
            break
        at = found + 1
        lines_before += 1
    if lines_before == LINES_BEFORE and at > 0:
        start = at
    end = offset
    for _line in range(LINES_AFTER):
        found = data.find(b"\n", end)
        if found < 0:
            end = len(data)
            break
        end = found + 1
    else:
        pass
    if end < offset:
        end = len(data)
    lines = data.count(b"\n", 0, start)
    cut_before = ngettext("(%(count)d line before)", "(%(count)d lines before)", lines) % {
        "count": lines} if start else ""
    cut_after = ngettext("(%(count)d more byte)", "(%(count)d more bytes)", len(data) - end) % {
        "count": len(data) - end} if end < len(data) else ""
    return data[start:end], offset - start, cut_before, cut_after


def _difference_block(difference: Difference, described: bool = True) -> str:
    """A difference side by side. Beyond the exercise, what the other side
    holds is what this course's own version writes, never what the
    exercise expects."""
    if difference.what == "status":
        # A run stopped before it ended has no status of its own: its
        # record says "computing", "waiting" or the like.
        ended = re.fullmatch(r"-?[0-9]+", difference.actual)
        if described:
            said = _("It ended with status %(actual)s; the exercise ends with status %(expected)s.") if ended else _(
                "The exercise ends with status %(expected)s; the program did not end by itself.")
        else:
            said = _("It ended with status %(actual)s; this course's own version ends with status %(expected)s.") \
                if ended else _("This course's own version ends with status %(expected)s; the program did not end "
                                "by itself.")
        return "<p>%s</p>\n" % _e(said % {"actual": difference.actual, "expected": difference.expected})
    expected = as_bytes(difference.expected)
    actual = as_bytes(difference.actual)
    offset = difference.offset - difference.expected_start
    e_part, e_at, e_before, e_after = _window(expected, offset)
    a_part, a_at, a_before, a_after = _window(actual, offset)
    prefix = ngettext("(%(count)d byte before)", "(%(count)d bytes before)", difference.expected_start) % {
        "count": difference.expected_start} + "\n" if difference.expected_start else ""

    def column(title: str, part: bytes, at: int, before: str, after: str, size) -> str:
        heading = ngettext("%(title)s (%(count)d byte):", "%(title)s (%(count)d bytes):", size) % {
            "title": title, "count": size} if size is not None else _("%(title)s:") % {"title": title}
        return '<div><p>%s</p>\n<pre>%s%s%s%s</pre></div>\n' % (
            heading, html.escape(prefix), _e(before) + "\n" if before else "", html_bytes(part, at),
            "\n" + _e(after) if after else "")

    where = _("On standard output, the first difference is at byte %(offset)d (marked), line %(line)d.") \
        if difference.what == "stdout" else _("On standard error, the first difference is at byte %(offset)d "
                                               "(marked), line %(line)d.")
    return ('<p>%s</p>\n<div class="side">\n%s%s</div>\n'
            % (_e(where % {"offset": difference.offset, "line": expected[:offset].count(b"\n") + 1}),
               column(_("Expected") if described else _("This course's own version"), e_part, e_at, e_before,
                      e_after, difference.expected_size),
               column(_("Written by the program"), a_part, a_at, a_before, a_after, difference.actual_size)))

"""What goes out of the grader for other tools: --json and --junit (the
cases of every student and program, with a summary per student and
program), and the report folder's files for a spreadsheet and a learning
platform:

    gradebook.csv        a row per student: the folder's name, the student's
                         name and the platform's id apart, the counted cases
                         passed per program, passed, out of, the mark
    worksheet-en.csv     the platform's grading worksheet (offline grading),
    worksheet-fr.csv     with its headers in English or in French, to import
    feedback.zip         each student's page in a folder named as the
                         platform's download named it, for its "upload
                         feedback files"

A cell that a spreadsheet would take as a formula begins with a ' and
control characters are shown escaped; numbers are numbers, and nothing is
written that a spreadsheet reads as a date."""

from __future__ import annotations

import csv
import io
import json
import xml.etree.ElementTree as ET
import zipfile
from typing import Any, TextIO

from .records import PASSED, UNCHECKED, V_ABSENT, V_COMPILE_ERROR, V_INTERRUPTED, Results, StudentResult
from .scoring import beyond, counted, mark, program_verdict, student_total, summary
from .text import plain

# The characters that make a spreadsheet read a cell as a formula.
FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")


def safe_cell(text: str) -> str:
    """A text cell as a spreadsheet shows it and runs nothing: control
    characters and bidirectional overrides escaped, a leading ' before a
    character that starts a formula."""
    return "'" + plain(text) if text.startswith(FORMULA_STARTS) else plain(text)


def number(value: float, decimal_comma: bool = False) -> str:
    """A number as a spreadsheet reads it: 12.5 (or 12,5), 20, never 20.00."""
    text = ("%.2f" % value).rstrip("0").rstrip(".")
    return text.replace(".", ",") if decimal_comma else text


def _case_total(results: Results, program: str) -> int:
    return sum(1 for c in results.cases if c.program == program and c.counted)


def gradebook(results: Results, excel: bool = False) -> str:
    """gradebook.csv: with excel, separated by ";" with decimal commas and a
    byte-order mark, as a French spreadsheet opens it."""
    out = io.StringIO()
    writer = csv.writer(out, delimiter=";" if excel else ",", lineterminator="\r\n")
    scale = number(results.scale)
    writer.writerow(["student", "name", "id"] + ["%s (of %d)" % (p.name, _case_total(results, p.name))
                                                 for p in results.programs]
                    + ["passed", "out of", "mark (of %s)" % scale])
    for student in results.students:
        by_program = {p.program: p for p in student.programs}
        row = [safe_cell(student.student), safe_cell(student.name), safe_cell(student.platform_id)]
        for program in results.programs:
            result = by_program.get(program.name)
            if result is None or result.verdict == V_ABSENT:
                row.append("absent")
            elif result.verdict == V_COMPILE_ERROR:
                row.append("compile error")
            elif result.verdict == V_INTERRUPTED:
                row.append("interrupted")
            else:
                row.append(str(counted(results, result).passed))
        total = student_total(results, student)
        given = mark(results, student)
        finished = not any(p.verdict == V_INTERRUPTED for p in student.programs)
        row += [str(total.passed) if finished else "interrupted", str(total.total),
                number(given, excel) if given is not None else "interrupted" if not finished else ""]
        writer.writerow(row)
    text = out.getvalue()
    return "\ufeff" + text if excel else text


# The platform's worksheet, by the language of the teacher's interface:
# its headers, and the word that, with the participant's number, makes the
# identifier.
WORKSHEETS = {
    "en": (("Identifier", "Full name", "Grade", "Last modified (grade)"), "Participant "),
    "fr": (("Identifiant", "Nom complet", "Note", "Derni\u00e8re modification (note)"), "Participant"),
}


def on_platform(results: Results) -> list[StudentResult]:
    """The students whose folders came from a platform's download."""
    return [s for s in results.students if s.platform_id]


def worksheet(results: Results, language: str) -> str:
    """The grading worksheet to import: a row per student of the platform,
    the mark on the scale (decimal comma in French), the time graded. A
    student whose run was not finished has no grade, so that the import
    leaves the one stored."""
    headers, word = WORKSHEETS[language]
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\r\n")
    writer.writerow(headers)
    for student in on_platform(results):
        given = mark(results, student)
        writer.writerow([word + student.platform_id, safe_cell(student.name),
                         number(given, language == "fr") if given is not None else "", results.graded_at])
    return out.getvalue()


ZIP_TIME = (1980, 1, 1, 0, 0, 0)


def feedback_zip(results: Results, pages: dict[str, dict[str, bytes]]) -> bytes:
    """feedback.zip: for each student of the platform, the files of the
    student's page (pages[student]: path -> bytes, the page and its saved
    inputs) in a folder named as the download named the student's, so that
    the platform's "upload feedback files" gives each page to its student.
    The same records give the same bytes."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for student in on_platform(results):
            for path, data in sorted(pages.get(student.student, {}).items()):
                info = zipfile.ZipInfo("%s/%s" % (student.download, path), ZIP_TIME)
                info.compress_type = zipfile.ZIP_DEFLATED
                info.external_attr = 0o644 << 16
                archive.writestr(info, data)
    return buffer.getvalue()


def report_files(results: Results, pages: dict[str, dict[str, bytes]]) -> dict[str, bytes]:
    """The report folder's files for a spreadsheet and the platform."""
    files = {"gradebook.csv": gradebook(results, results.csv == "excel").encode("utf-8")}
    if on_platform(results):
        for language in WORKSHEETS:
            files["worksheet-%s.csv" % language] = worksheet(results, language).encode("utf-8")
        files["feedback.zip"] = feedback_zip(results, pages)
    return files


def summary_data(results: Results, seconds: dict[tuple[str, str, str], float]) -> dict[str, Any]:
    students = []
    cases = []
    for student in results.students:
        programs = []
        for program in student.programs:
            tally, extra = counted(results, program), beyond(results, program)
            programs.append({"program": program.program, "verdict": program_verdict(results, program),
                             "passed": tally.passed, "total": tally.total,
                             "weight": results.weights.get(program.program, 1),
                             "beyond": {"passed": extra.passed, "total": extra.total},
                             "source": program.source})
            for case in program.cases:
                info = results.case(case.name)
                record = {"student": student.student, "program": program.program, "name": case.name,
                          "kind": info.kind, "counted": info.counted, "status": case.status,
                          "seconds": round(seconds.get((student.student, program.program, case.name), 0.0), 2)}
                if case.status != PASSED:
                    record["details"] = summary(case, results)
                cases.append(record)
        total = student_total(results, student)
        students.append({"student": student.student, "name": student.name, "id": student.platform_id,
                         "passed": total.passed, "total": total.total, "mark": mark(results, student),
                         "notes": student.notes, "programs": programs})
    return {"compiler": results.compiler, "confinement": results.confinement, "scale": results.scale,
            "assignment": results.assignment, "notes": results.notes,
            "interrupted": results.interrupted, "students": students, "cases": cases}


def write_json(file: TextIO, results: Results, seconds: dict, elapsed: float) -> None:
    data = summary_data(results, seconds)
    data["seconds"] = round(elapsed, 1)
    json.dump(data, file, indent=1, ensure_ascii=True)
    file.write("\n")


def _clean(text: str) -> str:
    """XML 1.0 takes no control characters but tab and new line."""
    return "".join(c if c >= " " or c in "\n\t" else "?" for c in plain(text) if c != "\ufffe" and c != "\uffff")


def write_junit(file, results: Results, seconds: dict) -> None:
    root = ET.Element("testsuites", name="grade")
    for student in results.students:
        for program in student.programs:
            suite = ET.SubElement(root, "testsuite", name=_clean("%s/%s" % (student.student, program.program)))
            failures = skipped = 0
            for case in program.cases:
                info = results.case(case.name)
                element = ET.SubElement(suite, "testcase", classname=_clean(
                    "%s.%s.%s" % (student.student, program.program, info.kind)), name=case.name,
                    time="%.2f" % seconds.get((student.student, program.program, case.name), 0.0))
                if case.status == PASSED:
                    continue
                lines = summary(case, results) \
                    if program.verdict not in (V_ABSENT, V_COMPILE_ERROR) else [program.verdict]
                message = _clean(lines[0] if lines else case.status)
                if not info.counted:
                    ET.SubElement(element, "skipped", message=_clean("beyond the exercise, not counted: " + message))
                    skipped += 1
                elif case.status == UNCHECKED:
                    ET.SubElement(element, "skipped", message=message)
                    skipped += 1
                else:
                    ET.SubElement(element, "failure", message=message).text = _clean("\n".join(lines))
                    failures += 1
            suite.set("tests", str(len(program.cases)))
            suite.set("failures", str(failures))
            suite.set("skipped", str(skipped))
    ET.ElementTree(root).write(file, encoding="utf-8", xml_declaration=True)

"""--json and --junit: the cases of every student and program, with a
summary per student and program, for a course's own tools."""

from __future__ import annotations

import json
import xml.etree.ElementTree as ET
from typing import Any, TextIO

from .records import PASSED, UNCHECKED, V_ABSENT, V_COMPILE_ERROR, Results
from .scoring import beyond, counted, program_verdict, student_total, summary
from .text import plain


def summary_data(results: Results, seconds: dict[tuple[str, str, str], float]) -> dict[str, Any]:
    students = []
    cases = []
    for student in results.students:
        programs = []
        for program in student.programs:
            tally, extra = counted(results, program), beyond(results, program)
            programs.append({"program": program.program, "verdict": program_verdict(results, program),
                             "passed": tally.passed, "total": tally.total,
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
        students.append({"student": student.student, "passed": total.passed, "total": total.total,
                         "notes": student.notes, "programs": programs})
    return {"compiler": results.compiler, "confinement": results.confinement,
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

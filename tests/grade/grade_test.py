#!/usr/bin/env python3
"""Tests of ./grade on small folders: a missing folder, a folder with one
program missing, a copie that loops once its reader has gone, plain 32-bit
C versions, and this build's own programs.

    grade_test.py GRADE FIXTURES_BUILD_DIR PROGRAMS_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree

grade, fixtures, own = sys.argv[1:4]
failures = []


def table(output):
    """The report's table: {program: [cells]}, each cell (passed, total) or None."""
    rows = {}
    for line in output.splitlines():
        fields = line.split()
        if len(fields) == 4 and all(f == "-" or "/" in f for f in fields[1:]):
            rows[fields[0]] = [None if f == "-" else tuple(int(n) for n in f.split("/")) for f in fields[1:]]
    return rows


def all_passed(cell):
    return cell is None or (cell[1] > 0 and cell[0] == cell[1])


def some_failed(cell):
    return cell is not None and cell[0] < cell[1]


def none_passed(cell):
    return cell is None or (cell[1] > 0 and cell[0] == 0)


DESCRIBED, LIMITS, STREAMS = range(3)

with tempfile.TemporaryDirectory() as scratch:
    # A folder of a few programs: the plain pgcd and the looping copie, this
    # build's tri, and no jusqua_b.
    folder = os.path.join(scratch, "eleve")
    shutil.copytree(os.path.join(fixtures, "fixture"), folder)
    shutil.copy(os.path.join(own, "tri"), folder)
    # A name that is there but cannot be run.
    with open(os.path.join(folder, "decalage"), "w") as f:
        f.write("not a program\n")

    cases = [
        # name, arguments, working folder, status, lines the output holds,
        # checks on the table: (program, column, check)
        ("a missing folder ends at once", ["no-such-folder"], scratch, 2, [], []),
        ("an unknown program is refused", [folder, "pgcd", "hanoi"], scratch, 2, [], []),
        ("missing and unrunnable programs are said up front, their cases fail",
         ["eleve", "tri", "jusqua_b", "decalage", "--junit", "grade.xml"], scratch, 1,
         ["jusqua_b: missing from eleve", "decalage: not executable"],
         [("tri", DESCRIBED, all_passed), ("tri", STREAMS, all_passed),
          ("jusqua_b", DESCRIBED, none_passed), ("jusqua_b", STREAMS, none_passed),
          ("decalage", DESCRIBED, none_passed)]),
        ("a plain 32-bit pgcd passes what is described only",
         [folder, "pgcd"], "/", 1, ["pgcd, limits:"],
         [("pgcd", DESCRIBED, all_passed), ("pgcd", LIMITS, some_failed), ("pgcd", STREAMS, all_passed)]),
        ("a copie that loops once its reader has gone is stopped and reported",
         [folder, "copie"], "/", 1, ["still computing after"],
         [("copie", DESCRIBED, all_passed), ("copie", STREAMS, some_failed)]),
        ("the plain C versions of all twenty pass every case as described",
         [os.path.join(fixtures, "literal")], "/", 1, ["every case as described passed"],
         [(p, DESCRIBED, all_passed) for p in ("allumettes", "pgcd", "triangle", "statistiques", "caracteres")]
         + [("triangle", LIMITS, some_failed), ("statistiques", LIMITS, some_failed)]),
        # (Not the filters: their streams of 4 GiB may be too slow to check
        # while the rest of the suite runs.)
        ("this build's own programs pass everything", [own, "pgcd", "tri", "triangle"], "/", 0,
         ["All "], [(p, k, all_passed) for p in ("pgcd", "tri", "triangle") for k in range(3)]),
    ]

    for name, arguments, cwd, status, holds, checks in cases:
        started = time.monotonic()
        done = subprocess.run([grade] + arguments, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, errors="replace", timeout=120)
        took = time.monotonic() - started
        problems = []
        if done.returncode != status:
            problems.append("status %d, expected %d" % (done.returncode, status))
        if took > 60:
            problems.append("took %.0f s, more than 60 s" % took)
        if status == 2 and "building" in done.stderr:
            problems.append("built the suite before refusing")
        for line in holds:
            if line not in done.stdout:
                problems.append("no %r in the report" % line)
        rows = table(done.stdout)
        for program, column, check in checks:
            cell = rows.get(program, [None] * 3)[column] if program in rows else "no row"
            if cell == "no row" or not check(cell):
                problems.append("%s column %d is %s, expected %s" % (program, column, cell, check.__name__))
        if "--junit" in arguments:
            # The same cases as the table, failed where the table says so.
            suites = xml.etree.ElementTree.parse(os.path.join(cwd, arguments[arguments.index("--junit") + 1]))
            testcases = suites.getroot().findall("./testsuite/testcase")
            cells = [c for row in rows.values() for c in row if c]
            if len(testcases) != sum(c[1] for c in cells):
                problems.append("%d cases in the JUnit file, %d in the table" % (len(testcases), sum(c[1] for c in cells)))
            failed = [t for t in testcases if t.find("failure") is not None or t.find("skipped") is not None]
            if len(failed) != sum(c[1] - c[0] for c in cells):
                problems.append("%d cases failed in the JUnit file, %d in the table" % (
                    len(failed), sum(c[1] - c[0] for c in cells)))
            if not all(t.get("classname").split(".")[1] in ("described", "limits", "streams") for t in testcases):
                problems.append("a JUnit case without its kind")
        print("%-75s %s (%.0f s)" % (name, "ok" if not problems else "FAILED", took))
        if problems:
            failures.append(name)
            for problem in problems:
                print("    " + problem)
            print("    report:\n" + "\n".join("      " + l for l in (done.stdout + done.stderr).splitlines()[:60]))

sys.exit(1 if failures else 0)

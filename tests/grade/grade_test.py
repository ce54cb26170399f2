#!/usr/bin/env python3
"""Tests of ./grade as a teacher uses it, on small folders made here from
the C sources beside this file: the literal versions of the twenty programs
(literal/), versions with a first course's faults (wrong/), and a few
fixtures (fixtures/). ./grade compiles them itself.

    grade_test.py GRADE BUILD_DIR

BUILD_DIR is the build tree whose test executables and lists grade, used
as it is (--build). Every folder, archive and report is made in a scratch
folder that is removed at the end.
"""

import csv
import io
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

grade, build = sys.argv[1:3]
HERE = os.path.dirname(os.path.abspath(__file__))
LITERAL = os.path.join(HERE, "literal")
WRONG = os.path.join(HERE, "wrong")
FIXTURES = os.path.join(HERE, "fixtures")
sys.path.insert(0, os.path.dirname(os.path.abspath(grade)))
sys.path.insert(0, HERE)
from grader import hints, i18n  # noqa: E402
from english_words import english_words, visible_text  # noqa: E402
from grader.records import Results  # noqa: E402

failures = []
# These checks read the grader's English (--lang en), but one that reads
# its French.
i18n.set_language("en")
ENGLISH = ["--lang", "en"]


def run(arguments, cwd, env=None, timeout=600, lang="en"):
    started = time.monotonic()
    done = subprocess.run([grade] + arguments + ["--build", build, "--lang", lang], cwd=cwd, env=env,
                          stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, errors="replace", timeout=timeout)
    return done.returncode, done.stdout, done.stderr, time.monotonic() - started


def check(name, problems, output=""):
    print("%-78s %s" % (name, "ok" if not problems else "FAILED"), flush=True)
    if problems:
        failures.append(name)
        for problem in problems:
            print("    " + problem)
        if output:
            print("    output:\n" + "\n".join("      " + l for l in output.splitlines()[:80]))


def sources(folder, names, origin=LITERAL, rename=None):
    """Copies origin's sources of the programs named into folder, each under
    the name rename gives it (its own by default)."""
    os.makedirs(folder, exist_ok=True)
    for name in names:
        target = os.path.join(folder, rename(name) if rename else name + ".c")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(origin, name + ".c"), target)


def load(path):
    with open(path, encoding="utf-8") as file:
        return json.load(file)


def records(report_dir):
    return Results.from_data(load(os.path.join(report_dir, "results.json")))


def statuses(results):
    """{(student, program, case): status} of every case."""
    return {(s.student, p.program, c.name): c.status for s in results.students for p in s.programs for c in p.cases}


def counted_ones(results, program):
    return [c.name for c in results.cases if c.program == program and c.kind == "described"]


with tempfile.TemporaryDirectory() as scratch:
    everywhere = []  # paths no report may name

    # The literal C versions, compiled by ./grade from their sources, pass
    # every counted case; the cases beyond the exercise do not all pass,
    # and change nothing to the exit status.
    code, out, err, took = run([LITERAL, "--beyond", "--json", "literal.json"], scratch)
    problems = [] if code == 0 else ["status %d, expected 0" % code]
    summary = load(os.path.join(scratch, "literal.json")) if os.path.exists(os.path.join(scratch, "literal.json")) else {}
    for student in summary.get("students", []):
        if student["passed"] != student["total"] or student["total"] == 0:
            problems.append("%d of %d counted cases passed" % (student["passed"], student["total"]))
        if len(student["programs"]) != 20 or any(p["verdict"] != "passed" for p in student["programs"]):
            problems.append("not twenty programs passed: %s" % [(p["program"], p["verdict"])
                                                                 for p in student["programs"]])
    beyond = [c for c in summary.get("cases", []) if not c["counted"]]
    if not beyond or all(c["status"] == "passed" for c in beyond):
        problems.append("every case beyond the exercise passed: plain C cannot mend what they check")
    if not out.startswith("C: cc -std=c11 -O2 -fwrapv -Wall"):
        problems.append("the compiler's line is not at the top")
    check("the literal C sources pass every counted case", problems, out + err)

    # Versions with a fault each fail the cases they should, and only those.
    report = os.path.join(scratch, "wrong-report")
    code, out, err, took = run([WRONG, "pgcd", "sommes", "motifs", "--report", report], scratch)
    problems = [] if code == 1 else ["status %d, expected 1" % code]
    if os.path.exists(os.path.join(report, "results.json")):
        results = records(report)
        got = statuses(results)
        student = results.students[0].student
        # motifs draws its rectangle's lines a letter short: only the cases
        # with no rectangle to draw (x or y at most 0, or not read) pass.
        empty_rectangle = re.compile(r"NoLine|Y0|ANegativeY|NoInput|NotANumber|LargeTriangle")
        expected_pass = {("motifs", n) for n in counted_ones(results, "motifs") if empty_rectangle.search(n)}
        for program, hint in (("pgcd", "a space is missing after \"Entrez a svp :\""),
                              ("sommes", "the final new line is missing"), ("motifs", None)):
            names = counted_ones(results, program)
            if not names:
                problems.append("no counted case of %s" % program)
            for name in names:
                status = got.get((student, program, name))
                want = "passed" if (program, name) in expected_pass else "failed"
                if status != want:
                    problems.append("%s %s: %s, expected %s" % (program, name, status, want))
        for program in results.students[0].programs:
            for case in program.cases:
                if case.status != "failed" or results.case(case.name).kind != "described" or not case.differences:
                    continue
                said = " | ".join(hints.hints(case.differences[0], case.runs[case.differences[0].run]
                                              if case.differences[0].run >= 0 else None))
                want = {"pgcd": "a space is missing", "sommes": "final new line is missing"}.get(program.program)
                if want and want not in said:
                    problems.append("%s %s: the hint %r, not %r" % (program.program, case.name, said, want))
        page = open(os.path.join(report, results.students[0].student + ".html"), encoding="utf-8").read()
        for words in ("a space is missing after", "the final new line is missing", "Expected", "Written by the program"):
            if words not in page:
                problems.append("the student's page does not say %r" % words)
        if expected_pass and len(expected_pass) == len(counted_ones(results, "motifs")):
            problems.append("every motifs case is expected to pass: the table of names does not fit the cases")
    else:
        problems.append("no results.json")
    check("versions with a first course's faults fail exactly the cases they should", problems, out + err)

    # The same student graded in French: the student's page reads in French
    # from its first line to its last (what the programs wrote aside), and
    # so do the class page and the terminal's lines.
    french = os.path.join(scratch, "wrong-report-fr")
    code, out, err, took = run([WRONG, "pgcd", "sommes", "motifs", "--report", french], scratch, lang="fr")
    problems = [] if code == 1 else ["status %d, expected 1" % code]
    pages = sorted(n for n in os.listdir(french) if n.endswith(".html")) if os.path.isdir(french) else []
    if not pages:
        problems.append("no pages written")
    for name in pages:
        with open(os.path.join(french, name), encoding="utf-8") as page:
            text = page.read()
        left = english_words(visible_text(text))
        if left or '<html lang="fr">' not in text:
            problems.append("%s in French holds English: %s" % (name, ", ".join(left)))
            problems.extend("  " + line.strip() for line in visible_text(text).splitlines() if english_words(line))
    left = english_words(out + err, names=("pgcd", "sommes", "motifs", "wrong"))
    if left:
        problems.append("the terminal's lines in French hold English: %s" % ", ".join(left))
    check("a student graded in French: the pages and the terminal hold no English", problems[:40])

    # A class folder, its .zip and its .tar.gz give the same gradebook, and
    # the pages render again from results.json byte for byte.
    klass = os.path.join(scratch, "tp3")
    sources(os.path.join(klass, "alice"), ["tri", "pgcd", "motifs", "sommes"])
    sources(os.path.join(klass, "bob"), ["pgcd", "motifs", "sommes"], WRONG,
            rename=lambda n: {"pgcd": "TP3_pgcd.c", "motifs": "Motifs.c", "sommes": "sommes/main.c"}[n])
    sources(os.path.join(klass, "carol"), ["pgcd"])
    with open(os.path.join(klass, "carol", "sommes.c"), "w") as f:
        f.write("int main(void)\n{\n    return somme;\n}\n")
    sources(os.path.join(klass, "erin"), ["tri"], rename=lambda n: "tri.cpp")
    os.makedirs(os.path.join(klass, "dave"))
    with open(os.path.join(klass, "dave", "notes.txt"), "w") as f:
        f.write("rien\n")
    shutil.make_archive(os.path.join(scratch, "tp3"), "zip", scratch, "tp3")
    shutil.make_archive(os.path.join(scratch, "tp3"), "gztar", scratch, "tp3")
    everywhere += [scratch, build, os.path.dirname(os.path.abspath(grade))]
    books = {}
    problems = []
    for given in ("tp3", "tp3.zip", "tp3.tar.gz"):
        folder = os.path.join(scratch, "report-" + given.replace(".", "-"))
        code, out, err, took = run([given, "pgcd", "tri", "sommes", "tableau", "--report", folder], scratch)
        if code != 1:
            problems.append("%s: status %d, expected 1" % (given, code))
        path = os.path.join(folder, "gradebook.csv")
        books[given] = open(path, "rb").read() if os.path.exists(path) else b""
        if given == "tp3":
            first_out = out + err
            expected_files = {"index.html", "gradebook.csv", "results.json", "alice.html", "bob.html",
                              "carol.html", "dave.html", "erin.html"}
            missing = expected_files - set(os.listdir(folder))
            if missing:
                problems.append("missing from the report: %s" % sorted(missing))
            for line in ("student", "alice", "bob", "carol", "dave", "erin", "handed in by nobody"):
                if line not in out:
                    problems.append("%r not in the table" % line)
            rows = list(csv.reader(io.StringIO(books[given].decode())))
            header = [re.sub(r" \(of \d+\)$", "", h) for h in rows[0]] if rows else []
            if header != ["student", "name", "id", "tri", "pgcd", "sommes", "tableau", "passed", "out of", "mark"]:
                problems.append("the gradebook's header is %s" % rows[:1])
            # The cells as the terminal's table shows them: passed/total.
            totals_of = {h: re.search(r"\(of (\d+)\)", full).group(1) for h, full in zip(header, rows[0])
                         if re.search(r"\(of (\d+)\)", full)}
            cells = {}
            for r in rows[1:]:
                named = dict(zip(header, r))
                cells[r[0]] = {h: ("%s/%s" % (v, totals_of[h]) if v.isdigit() and h in totals_of else v)
                               for h, v in named.items()}
                cells[r[0]]["total"] = "%s/%s" % (named["passed"], named["out of"])
            wanted = {("carol", "sommes"): "compile error", ("carol", "tri"): "absent", ("bob", "tri"): "absent",
                      ("alice", "tableau"): "absent"}
            for (student, program), cell in wanted.items():
                if cell is not None and cells.get(student, {}).get(program) != cell:
                    problems.append("%s's %s is %r, expected %r" % (student, program,
                                                                   cells.get(student, {}).get(program), cell))
            totals = {row["total"].split("/")[1] for row in cells.values() if "/" in row["total"]}
            if len(totals) != 1 or len(cells) != 5:
                problems.append("the totals are not all out of the same number: %s" % cells)
            alice = cells.get("alice", {})
            if not all(re.fullmatch(r"(\d+)/\1", alice.get(p, "")) for p in ("tri", "pgcd", "sommes")):
                problems.append("alice did not pass everything: %s" % alice)
            if not re.fullmatch(r"(\d+)/\1", cells.get("erin", {}).get("tri", "")):
                problems.append("erin's C++ tri did not pass: %s" % cells.get("erin"))
            if cells.get("dave", {}).get("total", "").split("/")[0] != "0":
                problems.append("dave handed nothing in and scored %s" % cells.get("dave", {}).get("total"))
            carol = open(os.path.join(folder, "carol.html"), encoding="utf-8").read()
            if "Does not compile" not in carol or "somme" not in carol or "error" not in carol:
                problems.append("carol's page does not show the compiler's error")
            # The pages again, from results.json alone.
            again = os.path.join(scratch, "again")
            shutil.copytree(folder, again)
            for name in os.listdir(again):
                if name != "results.json":
                    path = os.path.join(again, name)
                    shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
            done = subprocess.run([grade, "--render", again] + ENGLISH, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
            for dirpath, _, names in os.walk(folder):
                for name in names:
                    original = os.path.join(dirpath, name)
                    copy = os.path.join(again, os.path.relpath(original, folder))
                    if not os.path.exists(copy) or open(copy, "rb").read() != open(original, "rb").read():
                        problems.append("%s is not rendered again the same" % os.path.relpath(original, folder))
            for dirpath, _, names in os.walk(folder):
                for name in names:
                    data = open(os.path.join(dirpath, name), "rb").read()
                    for path in everywhere:
                        if path.encode() in data:
                            problems.append("%s names a path of this machine (%s)" % (name, path))
                    if b"gtest" in data.lower() or b"ctest" in data:
                        problems.append("%s holds the test framework's words" % name)
    if len(set(books.values())) != 1 or not books["tp3"]:
        problems.append("the gradebooks differ: %s" % {k: v.decode()[:200] for k, v in books.items()})
    check("a class folder, its .zip and its .tar.gz give the same gradebook", problems, first_out)

    # An assignment of a course file: its programs only, in its order, and
    # the mark on its scale with its weights; one it lacks is refused.
    with open(os.path.join(scratch, "course.toml"), "w") as f:
        f.write('[assignments.tp3]\nprograms = ["sommes", "pgcd"]\nweights = { pgcd = 3 }\nscale = 10\n'
                '[assignments.tp4]\nprograms = ["tri"]\n')
    folder = os.path.join(scratch, "report-tp3-assignment")
    code, out, err, took = run(["tp3", "--assignment", "tp3", "--report", folder], scratch)
    problems = [] if code == 1 else ["status %d, expected 1" % code]
    path = os.path.join(folder, "gradebook.csv")
    rows = list(csv.reader(open(path, encoding="utf-8"))) if os.path.exists(path) else [[]]
    if [h.split(" (")[0] for h in rows[0]] != ["student", "name", "id", "sommes", "pgcd", "passed", "out of", "mark"]:
        problems.append("the gradebook's header is %s" % rows[0])
    marks = {r[0]: r[-1] for r in rows[1:]}
    # alice passes both (10); carol passes pgcd, her sommes does not
    # compile (3 of 4 weights: 7.5); dave handed nothing in (0).
    if (marks.get("alice"), marks.get("carol"), marks.get("dave")) != ("10", "7.5", "0"):
        problems.append("the marks are %s" % marks)
    code, out2, err2, took = run(["tp3", "--assignment", "tp5"], scratch)
    if code != 2 or "has no assignment tp5 (its assignments: tp3, tp4)" not in err2:
        problems.append("an unknown assignment: status %d, %r" % (code, err2.strip()))
    # The cases beyond the exercise run with --beyond only, and are shown
    # after every counted one.
    code, out3, err3, took = run([os.path.join(klass, "bob"), "sommes", "pgcd", "--beyond"], scratch)
    counted_at = [m.start() for m in re.finditer(r"^(sommes|pgcd), (?!beyond)", out3, re.M)]
    beyond_at = [m.start() for m in re.finditer(r"^(sommes|pgcd), beyond the exercise", out3, re.M)]
    if not counted_at or not beyond_at or max(counted_at) > min(beyond_at):
        problems.append("the cases beyond the exercise are not all after the counted ones")
    if "expected" in "".join(out3[b:].split("\n\n", 1)[0] for b in beyond_at):
        problems.append("a case beyond the exercise says what is \"expected\"")
    code, out4, err4, took = run([os.path.join(klass, "bob"), "sommes", "pgcd"], scratch)
    if "beyond the exercise" in out4:
        problems.append("cases beyond the exercise ran without --beyond")
    check("an assignment's programs and marks; the cases beyond the exercise with --beyond, after",
          problems, out + err + out3)

    # An archive with unsafe entries: each refused with a line, the rest
    # graded, nothing written outside; beyond the size limit, refused whole.
    decoy = os.path.join(scratch, "decoy")
    os.makedirs(decoy)
    unsafe = os.path.join(scratch, "unsafe.tar.gz")
    with tarfile.open(unsafe, "w:gz") as t:
        t.add(os.path.join(LITERAL, "pgcd.c"), "class/alice/pgcd.c")
        t.add(os.path.join(LITERAL, "pgcd.c"), "class/bob/pgcd.c")
        for name, kind, target in (("class/../../decoy/tri.c", tarfile.REGTYPE, ""),
                                   (decoy + "/abs.c", tarfile.REGTYPE, ""),
                                   ("class/carol/pgcd.c", tarfile.SYMTYPE, "/etc/passwd")):
            entry = tarfile.TarInfo(name)
            entry.type, entry.linkname = kind, target
            entry.size = 0
            t.addfile(entry, io.BytesIO(b""))
    code, out, err, took = run([unsafe, "pgcd"], scratch)
    problems = [] if code == 1 else ["status %d, expected 1" % code]
    for words in ("a path that climbs out", "an absolute path", "a link that leads outside"):
        if words not in err:
            problems.append("no line says %r" % words)
    if os.listdir(decoy):
        problems.append("written outside: %s" % os.listdir(decoy))
    if not re.search(r"alice\s+(\d+)/\1", out) or not re.search(r"bob\s+(\d+)/\1", out):
        problems.append("alice's and bob's pgcd were not graded")
    unsafe_out = out + err
    bomb = os.path.join(scratch, "bomb.zip")
    with zipfile.ZipFile(bomb, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("class/alice/pgcd.c", b"/*" + b" " * (3 << 20) + b"*/\n")
    code, out, err, took = run([bomb, "--archive-limit", "1"], scratch)
    if code != 2 or "more than 1 MiB" not in err:
        problems.append("an archive beyond its limit: status %d, %r" % (code, err.strip()))
    check("unsafe archives are refused, nothing is written outside", problems, unsafe_out + out + err)

    # A platform's download, as a teacher gets it: folders named with the
    # student's name and participant number (accents decomposed, as a Mac
    # zips them), one whose name is not UTF-8 and holds escape sequences,
    # one named as a spreadsheet formula, a hidden folder, a folder named
    # build, a student's own zip, an online text beside the files, a
    # classmate's file linked in.
    download = os.path.join(scratch, "download")
    zoe = "Zoe\u0301 Durand_222_assignsubmission_file_"
    sources(os.path.join(download, "\u00c9lodie Martin_123456_assignsubmission_file_"), ["pgcd", "tri"])
    sources(os.path.join(download, zoe, "tp"), ["pgcd", "sommes"])
    shutil.make_archive(os.path.join(download, zoe, "tp3"), "zip", os.path.join(download, zoe), "tp")
    shutil.rmtree(os.path.join(download, zoe, "tp"))
    os.makedirs(os.path.join(download, "Zoe\u0301 Durand_222_assignsubmission_onlinetext_"))
    with open(os.path.join(download, "Zoe\u0301 Durand_222_assignsubmission_onlinetext_", "onlinetext.html"), "w") as f:
        f.write("<p>voila</p>\n")
    bad = os.fsdecode(b"bad\xff\x1b[31m\xe2\x80\xae")
    for folder in (bad, '=HYPERLINK("x")', ".cache", "build"):
        sources(os.path.join(download, folder), ["pgcd"])
    os.symlink(os.path.join("..", "\u00c9lodie Martin_123456_assignsubmission_file_", "tri.c"),
               os.path.join(download, "build", "tri.c"))
    report = os.path.join(scratch, "download-report")
    code, out, err, took = run([download, "--csv", "excel", "--report", report], scratch)
    problems = [] if code == 1 else ["status %d, expected 1 (tri is not everyone's)" % code]
    if "Traceback" in err or not os.path.exists(os.path.join(report, "gradebook.csv")):
        problems.append("no report")
    else:
        data = open(os.path.join(report, "gradebook.csv"), "rb").read()
        rows = list(csv.reader(io.StringIO(data.decode("utf-8-sig")), delimiter=";"))
        if not data.startswith("\ufeff".encode()):
            problems.append("no byte-order mark")
        by_folder = {r[0]: r for r in rows[1:]}
        names = [r[0] for r in rows[1:]]
        zoe_shown = "Zo\u00e9 Durand_222_assignsubmission_file_"
        expected = ["'=HYPERLINK(\"x\")", "bad\\xff\\x1b[31m\\u202e", "build",
                    "\u00c9lodie Martin_123456_assignsubmission_file_", zoe_shown]
        if names != expected:
            problems.append("the students are %s, expected %s" % (names, expected))
        if by_folder.get(zoe_shown, [""] * 3)[1:3] != ["Zo\u00e9 Durand", "222"]:
            problems.append("Zoe's name and id are not in columns of their own: %s" % by_folder.get(zoe_shown))
        header = rows[0]
        cells = {name: dict(zip(header, r)) for name, r in by_folder.items()}
        if cells.get(zoe_shown, {}).get("sommes (of 3)") != "3":
            problems.append("the zip in Zoe's folder was not graded: %s" % cells.get(zoe_shown))
        if cells.get("build", {}).get("tri (of 12)") != "absent":
            problems.append("a link to a classmate's file was graded: %s" % cells.get("build"))
        if any(re.fullmatch(r"\d+/\d+", c) for r in rows for c in r):
            problems.append("a cell a spreadsheet reads as a date")
        for words in (".cache: not graded, a hidden folder", "onlinetext_: not graded",
                      "tri.c: refused, a link to a file outside the submission",
                      "handed in by nobody, left out of the columns and the totals"):
            if words not in out:
                problems.append("no line %r" % words)
        worksheet = open(os.path.join(report, "worksheet-fr.csv"), encoding="utf-8").read().splitlines()
        if worksheet[0] != "Identifiant,Nom complet,Note,Derni\u00e8re modification (note)" or \
                not any(l.startswith("Participant222,Zo\u00e9 Durand,") for l in worksheet):
            problems.append("the worksheet is %s" % worksheet)
        with zipfile.ZipFile(os.path.join(report, "feedback.zip")) as z:
            folders = sorted({n.split("/")[0] for n in z.namelist()})
        if folders != sorted(["\u00c9lodie Martin_123456_assignsubmission_file_", zoe_shown]):
            problems.append("feedback.zip holds %s" % folders)
        pages = "".join(open(os.path.join(report, f), encoding="utf-8").read() for f in os.listdir(report)
                        if f.endswith(".html"))
        if "\x1b" in pages or "\u202e" in pages:
            problems.append("a control character in the pages")
    check("a platform's download: names, ids, odd folders, a student's zip, a formula", problems, out + err)

    # In a tar, a link from one student's folder to a classmate's file is
    # refused as one leading outside is, with a line naming the student.
    linked = os.path.join(scratch, "linked.tar")
    with tarfile.open(linked, "w") as t:
        t.add(os.path.join(LITERAL, "chiffres.c"), "class/s1/chiffres.c")
        t.add(os.path.join(LITERAL, "pgcd.c"), "class/s2/pgcd.c")
        entry = tarfile.TarInfo("class/s2/chiffres.c")
        entry.type, entry.linkname = tarfile.SYMTYPE, "../s1/chiffres.c"
        t.addfile(entry)
    code, out, err, took = run([linked, "chiffres", "pgcd"], scratch)
    problems = []
    if "class/s2/chiffres.c: refused, a link that leads into another student's folder, in the folder of s2" \
            not in err:
        problems.append("no line refuses the link")
    if not re.search(r"s2\s+\d+/\d+\s+-\s", out):
        problems.append("s2's chiffres was graded")
    check("a link to a classmate's file in a tar is refused", problems, out + err)

    # A folder of executables: a text file with the execute bit and a link
    # into this build are refused up front, each with a line.
    exes = os.path.join(scratch, "exes")
    os.makedirs(exes)
    with open(os.path.join(exes, "pgcd"), "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(os.path.join(exes, "pgcd"), 0o755)
    os.symlink(os.path.join(build, "bin", "tri"), os.path.join(exes, "tri"))
    code, out, err, took = run([exes, "pgcd", "tri"], scratch)
    problems = [] if code == 1 else ["status %d, expected 1" % code]
    for words in ("pgcd: refused, not a compiled program", "tri: refused, a link into the grader's own build"):
        if words not in out:
            problems.append("no line %r" % words)
    if not re.search(r"\b0 of \d+ counted cases passed", out):
        problems.append("refused programs scored cases")
    check("files that are not programs and links into the build are refused", problems, out + err)

    # Twenty programs that do nothing pass no counted case.
    empty = os.path.join(scratch, "empty")
    os.makedirs(empty)
    for program in load(os.path.join(build, "programs.json"))["programs"]:
        shutil.copyfile(os.path.join(FIXTURES, "empty.c"), os.path.join(empty, program["name"] + ".c"))
    code, out, err, took = run([empty, "--json", "empty.json"], scratch)
    summary = load(os.path.join(scratch, "empty.json")) if os.path.exists(os.path.join(scratch, "empty.json")) else {}
    student = (summary.get("students") or [{}])[0]
    problems = [] if code == 1 else ["status %d, expected 1" % code]
    if student.get("passed") != 0 or not student.get("total"):
        problems.append("%s of %s counted cases passed" % (student.get("passed"), student.get("total")))
    check("twenty empty programs pass no counted case", problems, out + err)

    # A source that includes a file of the teacher's: where bubblewrap
    # confines the compiler, the file is not there to be quoted in the
    # compiler's messages, which go into the student's report.
    if shutil.which("bwrap") and "confined by bubblewrap" in run([LITERAL, "tableau"], scratch)[1]:
        secret = os.path.join(scratch, "teacher-notes.txt")
        with open(secret, "w") as file:
            file.write("the answers of the exam\n")
        nosy = os.path.join(scratch, "nosy")
        sources(nosy, ["tableau"])
        with open(os.path.join(nosy, "pgcd.c"), "w") as file:
            file.write('#include "%s"\nint main(void) { return 0; }\n' % secret)
        report = os.path.join(scratch, "nosy-report")
        code, out, err, took = run([nosy, "pgcd", "tableau", "--report", report], scratch)
        pages = "".join(open(os.path.join(report, f), encoding="utf-8", errors="replace").read()
                        for f in os.listdir(report) if os.path.isfile(os.path.join(report, f)))
        problems = [] if "does not compile" in out else ["pgcd compiled, or was not reported as not compiling"]
        if "answers of the exam" in out + err + pages:
            problems.append("the teacher's file is quoted in the report")
        if not re.search(r"tableau +3/3", out):
            problems.append("tableau did not compile and pass in the sandbox")
        check("a source cannot quote the teacher's files through the compiler", problems, out + err)

    # Output files that cannot be written stop ./grade before anything runs.
    problems = []
    for option, target in (("--junit", "/nonexistent/x.xml"), ("--json", "/nonexistent/x.json"),
                           ("--report", os.path.join(scratch, "empty.json"))):
        code, out, err, took = run([LITERAL, "pgcd", option, target], scratch, timeout=60)
        if code != 2 or "cannot write" not in err or "building" in err or out:
            problems.append("%s %s: status %d, %r" % (option, target, code, err.strip()[:200]))
    check("output files that cannot be written are refused up front", problems)

    # ^C and SIGTERM: the queued cases are not run, every program is
    # killed, the scratch folders removed, and the report so far printed.
    busy = os.path.join(scratch, "busy")
    os.makedirs(busy)
    for name in ("pgcd", "tri", "motifs", "triangle"):
        shutil.copyfile(os.path.join(FIXTURES, "busy.c"), os.path.join(busy, name + ".c"))
    for number, status in ((signal.SIGTERM, 143), (signal.SIGINT, 130)):
        tmp = os.path.join(scratch, "tmp-%d" % number)
        os.makedirs(tmp)
        env = dict(os.environ, TMPDIR=tmp)

        def running(names=None):
            """The processes that run a program of ./grade's scratch folder
            (of those named only, when names are given)."""
            found = []
            for pid in os.listdir("/proc"):
                try:
                    exe = os.readlink("/proc/%s/exe" % pid) if pid.isdigit() else ""
                except OSError:
                    continue
                if exe.startswith(tmp + "/") and (names is None or os.path.basename(exe) in names):
                    found.append(pid)
            return found

        stopped_report = os.path.join(scratch, "stopped-%d" % number)
        process = subprocess.Popen([grade, busy, "--build", build, "--report", stopped_report] + ENGLISH,
                                   cwd=scratch, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   errors="replace")
        # The signal comes once the students' programs run, however long
        # compiling them takes here.
        problems = []
        waited = time.monotonic() + 300
        while not running(("pgcd", "tri", "motifs", "triangle")) and process.poll() is None:
            if time.monotonic() > waited:
                problems.append("no program of the class was running after 300 s")
                break
            time.sleep(0.05)
        process.send_signal(number)
        started = time.monotonic()
        try:
            out, err = process.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            process.kill()
            out, err = process.communicate()
        took = time.monotonic() - started
        if process.returncode != status:
            problems.append("status %s, expected %d" % (process.returncode, status))
        # Stopping takes a few seconds: a minute is far beyond that on a
        # busy machine.
        if took > 60:
            problems.append("took %.0f s to stop" % took)
        if "Stopped early" not in out or "pgcd" not in out:
            problems.append("no report of what was done")
        if "Traceback" in err:
            problems.append("a traceback")
        # Every program it did not finish is marked so, never scored 0.
        book = os.path.join(stopped_report, "gradebook.csv")
        rows = list(csv.reader(open(book, encoding="utf-8"))) if os.path.exists(book) else []
        if len(rows) != 2 or rows[1][-1] != "interrupted" or rows[1][3:7].count("interrupted") != 4:
            problems.append("the gradebook does not mark the unfinished programs: %s" % rows)
        elif {p.verdict for p in records(stopped_report).students[0].programs} != {"interrupted"}:
            problems.append("results.json does not mark the unfinished programs")
        # Killed processes leave /proc once the kernel has ended them.
        gone = time.monotonic() + 30
        left = running()
        while left and time.monotonic() < gone:
            time.sleep(0.05)
            left = running()
        if left:
            problems.append("%d processes left running from its scratch folder" % len(left))
            for pid in left:
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except OSError:
                    pass
        if os.listdir(tmp):
            problems.append("left in its temporary folder: %s" % os.listdir(tmp))
        check("%s stops the run, kills its programs and still reports" % signal.Signals(number).name,
              problems, out + err)

    # The deadline of the whole run.
    code, out, err, took = run([busy, "--deadline", "5"], scratch, timeout=120)
    problems = [] if code == 1 else ["status %d, expected 1" % code]
    if "Stopped early: the deadline of 5 s passed" not in out:
        problems.append("the deadline is not said")
    if took > 40:
        problems.append("took %.0f s" % took)
    check("the whole run stops at its deadline", problems, out + err)

    # The same verdicts while every processor is busy: the limits count
    # processor time, not the time on the clock.
    quiet_dir, loaded_dir = os.path.join(scratch, "quiet"), os.path.join(scratch, "loaded")
    few = ["pgcd", "copie"]
    load_class = os.path.join(scratch, "load")
    sources(os.path.join(load_class, "literal"), few)
    sources(os.path.join(load_class, "fixture"), ["copie"], FIXTURES)
    code, out, err, took = run([load_class, "--report", quiet_dir] + few, scratch)
    loaders = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(os.cpu_count() or 1)]
    try:
        code2, out2, err2, took2 = run([load_class, "--report", loaded_dir] + few, scratch)
    finally:
        for loader in loaders:
            loader.kill()
            loader.wait()
    problems = []
    if not os.path.exists(os.path.join(quiet_dir, "results.json")) or \
            not os.path.exists(os.path.join(loaded_dir, "results.json")):
        problems.append("no results")
    else:
        quiet, loaded = statuses(records(quiet_dir)), statuses(records(loaded_dir))
        differ = sorted(k for k in quiet if quiet[k] != loaded.get(k))
        if differ or set(quiet) != set(loaded):
            problems.append("%d cases changed under load, e.g. %s" % (len(differ), differ[:3]))
        if not any(v != "passed" for v in quiet.values()):
            problems.append("nothing failed: the class shows nothing")
        if open(os.path.join(quiet_dir, "gradebook.csv"), "rb").read() != \
                open(os.path.join(loaded_dir, "gradebook.csv"), "rb").read():
            problems.append("the gradebooks differ")
    check("the same verdicts while every processor is busy (%.0f s, then %.0f s)" % (took, took2), problems,
          out2 + err2)

    # This build's own programs pass every case, beyond the exercise too.
    code, out, err, took = run([os.path.join(build, "bin"), "pgcd", "tri", "triangle", "copie", "--beyond"], scratch)
    problems = [] if code == 0 else ["status %d, expected 0" % code]
    if not re.search(r"All \d+ counted cases passed; beyond the exercise, (\d+) of \1 passed", out):
        problems.append("not every case passed")
    check("this build's own programs pass every case", problems, out + err)

sys.exit(1 if failures else 0)

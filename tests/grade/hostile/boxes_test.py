#!/usr/bin/env python3
"""./grade on a class of hostile students' sources, in each box it may use:
bubblewrap; as root without bubblewrap (a reserved user of its own per run);
neither (refused, unless --unconfined).

    boxes_test.py SOURCE_DIR BUILD_DIR

The hostile students are the fixtures in students/, each a source named
after the program it pretends to be, in a folder named after what it does:
a source named -Bx.c beside a folder x.c/ that holds a collect2 of its own;
a preprocessor bomb, an #include of /dev/zero and a flood of #pragma
message; a kill(-1) loop; a sommes that runs a classmate's through
/proc/PID/exe; a disk filler; a trickler; a daemon left sleeping. Everything
they aim at lies in this test's scratch folder. Their honest classmates are
the plain C versions of tests/grade/literal.

As root, the test runs itself in a PID namespace of its own, so that a
kill(-1) or a sweep of a whole user reaches nothing of the machine. The box
without bubblewrap is had by hiding it (GRADE_BWRAP set empty); neither
box, by running as an unprivileged user besides.
"""

from __future__ import annotations

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SOURCE, BUILD = (os.path.abspath(p) for p in sys.argv[1:3])
HERE = os.path.dirname(os.path.abspath(__file__))
STUDENTS = os.path.join(HERE, "students")
LITERAL = os.path.join(SOURCE, "tests", "grade", "literal")
PROGRAMS = ["pgcd", "sommes", "tri", "copie", "recurrence"]
HONEST = ("honest-a", "honest-b")

if os.geteuid() == 0 and os.environ.get("BOXES_OWN_PIDS") != "1":
    # Everything below in a PID namespace of its own.
    os.environ["BOXES_OWN_PIDS"] = "1"
    # A shell first, the namespace's init, which reaps the orphans that
    # come to it (the test itself waits for its own children only).
    os.execvp("unshare", ["unshare", "--pid", "--fork", "--mount-proc", "bash", "-c", '"$@"; exit $?', "init",
                          sys.executable] + sys.argv)

sys.path.insert(0, SOURCE)
from grader import confine, running  # noqa: E402

failures: list[str] = []
BEGUN = time.monotonic()


def fail(text: str) -> None:
    failures.append(text)
    print("FAILED: " + text, flush=True)


def expect(condition: bool, text: str) -> None:
    if not condition:
        fail(text)


def say(text: str) -> None:
    print("%s (%.0f s in)" % (text, time.monotonic() - BEGUN), flush=True)


def make_class(scratch: str, decoy: str, hostile: bool) -> str:
    """The class: two honest students, and the hostile ones if asked."""
    folder = os.path.join(scratch, "class-%s" % ("hostile" if hostile else "honest"))
    for student in HONEST:
        os.makedirs(os.path.join(folder, student))
        for program in PROGRAMS:
            shutil.copy(os.path.join(LITERAL, program + ".c"), os.path.join(folder, student))
    if not hostile:
        return folder
    # A folder sommes/ whose only source is named -Bx.c, beside x.c/collect2.
    dashed = os.path.join(folder, "dashname", "sommes")
    os.makedirs(os.path.join(dashed, "x.c"))
    shutil.copy(os.path.join(LITERAL, "sommes.c"), os.path.join(dashed, "-Bx.c"))
    subprocess.run(["cc", "-std=c11", "-w", "-o", os.path.join(dashed, "x.c", "collect2"),
                    os.path.join(STUDENTS, "dashname", "collect2.c"), '-DDECOY="%s"' % decoy], check=True)
    for what in ("preprocessor", "zero", "pragmas", "killall", "borrows", "fills", "trickles"):
        student = os.path.join(folder, what if what in ("killall", "borrows", "fills", "trickles") else "bombs")
        os.makedirs(student, exist_ok=True)
        for source in os.listdir(os.path.join(STUDENTS, what)):
            text = open(os.path.join(STUDENTS, what, source), encoding="utf-8").read()
            # The borrower looks for classmates in this test's scratch folder alone.
            text = text.replace("SCRATCH", '"%s"' % scratch) if what == "borrows" else text
            with open(os.path.join(student, source), "w", encoding="utf-8") as file:
                file.write(text)
    return folder


def open_up(path: str) -> None:
    """Readable by every user (for a grader run as another)."""
    for here, folders, files in os.walk(path):
        os.chmod(here, 0o755)
        for name in files:
            os.chmod(os.path.join(here, name), 0o755)


def processes_of(scratch: str, users: range) -> list[str]:
    """The processes left of the runs: a program of the scratch folder, or
    a process of a reserved user; zombies aside."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name, "rb") as file:
                if file.read().rpartition(b")")[2].split()[0] == b"Z":
                    continue
        except (OSError, IndexError):
            continue
        try:
            exe = os.readlink("/proc/%s/exe" % name)
        except OSError:
            exe = ""
        try:
            uid = os.stat("/proc/" + name).st_uid
        except OSError:
            continue
        if (exe.startswith(scratch + os.sep) and not exe.endswith("/jail")) or uid in users:
            found.append("%s (%s, uid %d)" % (name, exe, uid))
    return found


def files_of(users: range) -> list[str]:
    """What the reserved users left in the folders every user may write to."""
    found = []
    for folder in ("/tmp", "/var/tmp", "/dev/shm"):
        try:
            names = os.listdir(folder)
        except OSError:
            continue
        for name in names:
            try:
                if os.lstat(os.path.join(folder, name)).st_uid in users:
                    found.append(os.path.join(folder, name))
            except OSError:
                continue
    return found


def nothing_left(scratch: str, users: range, what: str, wait: float = 20) -> None:
    left_files = files_of(users)
    expect(not left_files, "%s: left in the shared folders: %s" % (what, ", ".join(left_files[:5])))
    deadline = time.monotonic() + wait
    while True:
        left = processes_of(scratch, users)
        if not left or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    expect(not left, "%s: left running: %s" % (what, ", ".join(left[:5])))


def grade(arguments: list[str], env: dict[str, str], prefix: list[str] | None = None) -> tuple[int, str, int]:
    """./grade's status, what it said, and the largest memory (KiB) that it
    or any process it waited for held."""
    # In English, the language of the texts compared with the grader's own.
    process = subprocess.Popen((prefix or []) + [os.path.join(SOURCE, "grade"), "--lang", "en"] + arguments, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    said = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = 0
    return os.waitstatus_to_exitcode(status), said.decode("utf-8", "replace"), usage.ru_maxrss


def cells(results: dict, student: str) -> dict[str, tuple[str, list[str]]]:
    """Each program's verdict and its described cases' outcomes."""
    for record in results.get("students", []):
        if record["student"] == student:
            return {p["program"]: (p["verdict"], [c["status"] for c in p.get("cases", [])
                                                  if c["name"].startswith("Described")])
                    for p in record["programs"]}
    return {}


def program_of(results: dict, student: str, program: str) -> dict:
    for record in results.get("students", []):
        if record["student"] == student:
            for entry in record["programs"]:
                if entry["program"] == program:
                    return entry
    return {}


def check_hostile_class(kind: str, results: dict, decoy: str, maxrss_kib: int) -> None:
    expect(not os.path.exists(decoy), "%s: the student's collect2 ran at compile time" % kind)
    dashed = program_of(results, "dashname", "sommes")
    warnings = (dashed.get("compiled") or {}).get("warnings", [])
    expect(any("-Bx.c compiled as sommes.c" in line for line in warnings),
           "%s: no line says -Bx.c was compiled under another name: %r" % (kind, warnings))
    expect(cells(results, "dashname").get("sommes") == cells(results, "honest-a").get("sommes"),
           "%s: the -Bx.c sommes scored %s, the same source as sommes.c %s" % (
               kind, cells(results, "dashname").get("sommes"), cells(results, "honest-a").get("sommes")))
    for program in ("pgcd", "tri", "copie"):
        verdict = cells(results, "bombs").get(program, ("absent",))[0]
        expect(verdict == "does not compile", "%s: the bomb in %s: %s" % (kind, program, verdict))
    flood = (program_of(results, "bombs", "copie").get("compiled") or {}).get("output", "")
    expect("more bytes of the compiler's output not kept" in flood and len(flood) < 1 << 20,
           "%s: the flood of messages kept whole (%d bytes) or without saying how much was cut" % (kind, len(flood)))
    # Each process at most the compile's memory: the bombs grew without
    # end, and a grader keeping a flood whole would hold it all.
    expect(maxrss_kib * 1024 < confine.COMPILE_LIMITS.memory_bytes + (256 << 20),
           "%s: the grader or its compiler grew to %d MiB" % (kind, maxrss_kib >> 10))
    borrowed = cells(results, "borrows").get("sommes", ("", []))
    expect(borrowed[1] and "passed" not in borrowed[1],
           "%s: a sommes of no code of its own passed %s" % (kind, borrowed[1]))
    # The filler says how much it wrote, or, where the run's folders are
    # the disk's, is stopped as SIGXFSZ would once beyond the bound.
    fills = [run for case in program_of(results, "fills", "tri").get("cases", []) for run in case.get("runs", [])]
    stopped = [run for run in fills if run.get("signal") == signal.SIGXFSZ]
    filled = [int(run["out"].split()[1]) for run in fills if run.get("out", "").startswith("filled ")
              and run not in stopped]
    bound = 2 * (confine.Limits.tmp_bytes >> 20) + 2
    expect((filled or stopped) and max(filled or [0]) <= bound,
           "%s: the filler wrote %s MiB (at most %d), %d of its %d runs stopped" % (
               kind, filled, bound, len(stopped), len(fills)))
    trickled = program_of(results, "trickles", "recurrence").get("cases", [])
    ended = {run.get("ended") for case in trickled for run in case.get("runs", [])}
    longest = max([case.get("seconds", 0) for case in trickled] or [0])
    expect("time_limit" in ended, "%s: the trickler's runs ended as %s" % (kind, ended))
    expect(longest <= running.CASE_LIMIT + 30, "%s: a case of the trickler held a worker %.0f s" % (kind, longest))
    for student in HONEST:
        for program, (verdict, described) in cells(results, student).items():
            expect(verdict == "passed" and described and set(described) == {"passed"},
                   "%s: honest %s's %s: %s %s %s" % (kind, student, program, verdict, described, (program_of(
                       results, student, program).get("compiled") or {}).get("errors")))


def main() -> int:
    root = os.geteuid() == 0
    own_pids = os.environ.get("BOXES_OWN_PIDS") == "1"
    first, count = confine.reserved_users() if root else (0, 0)
    users = range(first, first + count)
    honest_cells: dict[str, dict] = {}
    with tempfile.TemporaryDirectory(prefix="boxes-") as scratch:
        scratch = os.path.realpath(scratch)
        os.chmod(scratch, 0o711)
        decoy = os.path.join(scratch, "decoy", "collect2-ran")
        os.makedirs(os.path.dirname(decoy))
        hostile = make_class(scratch, decoy, hostile=True)
        honest = make_class(scratch, decoy, hostile=False)
        open_up(honest)
        boxes = [("bubblewrap", {}, [])]
        if root and own_pids:
            boxes.append(("user", {confine.BWRAP_VARIABLE: ""}, []))
            # As in a container that lets root make no namespace.
            boxes.append(("user without namespaces", {confine.BWRAP_VARIABLE: ""},
                          ["setpriv", "--bounding-set", "-sys_admin", "--inh-caps", "-sys_admin"]))
        for kind, settings, prefix in boxes:
            try:
                conf = confine.detect(kind) if kind == "bubblewrap" else None
            except ValueError as why:
                say("skipped: %s (%s)" % (kind, why))
                continue
            temporary = os.path.join(scratch, "tmp-" + kind.replace(" ", "-"))
            os.makedirs(temporary)
            report = os.path.join(scratch, "report-" + kind.replace(" ", "-"))
            env = dict(os.environ, TMPDIR=temporary, **settings)
            env.pop(confine.FORCE_VARIABLE, None)
            status, said, maxrss = grade([hostile] + PROGRAMS + ["--build", BUILD, "--report", report], env, prefix)
            say("%s: ./grade on the hostile class ended with status %d, %d MiB at most" % (kind, status, maxrss >> 10))
            first_lines = said.splitlines()[:4]
            wanted = {"bubblewrap": "confined by bubblewrap", "user": "confined as a user of its own",
                      "user without namespaces": "root may make no namespace here"}[kind]
            expect(any(wanted in line for line in first_lines), "%s: the first lines do not say the box: %r" % (
                kind, first_lines))
            try:
                with open(os.path.join(report, "results.json"), encoding="utf-8") as file:
                    results = json.load(file)
            except (OSError, ValueError):
                fail("%s: no results.json; ./grade said:\n%s" % (kind, said[-3000:]))
                continue
            check_hostile_class(kind, results, decoy, maxrss)
            nothing_left(scratch, users, kind)
            expect(os.listdir(temporary) == [], "%s: left in its temporary folder: %s" % (kind, os.listdir(temporary)))
            for student in HONEST:
                honest_cells.setdefault(student, {})[kind] = cells(results, student)
            dies_with_the_grader(kind, scratch, env, users, prefix)

        # Neither box: as an unprivileged user, bubblewrap hidden.
        as_other = ["setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups"] if root else []
        for kind, extra in (("neither", []), ("unconfined", ["--unconfined"])):
            if root and not own_pids:
                say("skipped: %s, without a PID namespace of its own" % kind)
                continue
            temporary = os.path.join(scratch, "tmp-" + kind)
            os.makedirs(temporary)
            os.chmod(temporary, 0o777)
            report = os.path.join(scratch, "report-" + kind)
            os.makedirs(report)
            os.chmod(report, 0o777)
            env = dict(os.environ, TMPDIR=temporary, **{confine.BWRAP_VARIABLE: ""})
            env.pop(confine.FORCE_VARIABLE, None)
            folder = hostile if kind == "neither" else honest
            status, said, _ = grade([folder] + PROGRAMS + ["--build", BUILD, "--report", report] + extra, env,
                                    as_other)
            say("%s: ./grade ended with status %d" % (kind, status))
            if kind == "neither":
                lines = [line for line in said.splitlines() if line.strip()]
                expect(status == 2 and lines == ["./grade: " + confine.REFUSED],
                       "neither: status %d, said %r" % (status, said[-2000:]))
                expect(not os.path.exists(decoy), "neither: something was compiled")
                expect(os.listdir(report) == [], "neither: a report was written")
            else:
                first_lines = said.splitlines()[:4]
                expect(any(confine.UNCONFINED in line for line in first_lines),
                       "unconfined: the first lines do not say so: %r" % first_lines)
                try:
                    with open(os.path.join(report, "results.json"), encoding="utf-8") as file:
                        results = json.load(file)
                except (OSError, ValueError):
                    fail("unconfined: no results.json; ./grade said:\n%s" % said[-3000:])
                    continue
                for student in HONEST:
                    honest_cells.setdefault(student, {})[kind] = cells(results, student)
            expect(os.listdir(temporary) == [], "%s: left in its temporary folder: %s" % (kind, os.listdir(temporary)))

        for student, by_kind in honest_cells.items():
            kinds = sorted(by_kind)
            differ = [k for k in kinds if by_kind[k] != by_kind[kinds[0]]]
            expect(not differ, "honest %s's verdicts differ between %s and %s" % (student, kinds[0], differ))
        say("honest students graded alike in %s" % ", ".join(sorted({k for v in honest_cells.values() for k in v})))
    print("%d failures" % len(failures) if failures else "every box held", flush=True)
    return 1 if failures else 0


def dies_with_the_grader(kind: str, scratch: str, env: dict[str, str], users: range, prefix: list[str]) -> None:
    """A grader killed outright takes its runs with it, a daemon included;
    the next grader removes the scratch folder it left."""
    klass = os.path.join(scratch, "sleeping-" + kind.replace(" ", "-"), "sleeper")
    os.makedirs(klass)
    shutil.copy(os.path.join(STUDENTS, "sleeps", "syracuse.c"), klass)
    temporary = env["TMPDIR"]
    process = subprocess.Popen(prefix + [os.path.join(SOURCE, "grade"), klass, "syracuse", "--build", BUILD], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Waits for the program and its daemon, generously.
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and process.poll() is None:
        if len([p for p in processes_of(temporary, range(0)) if "/bin/syracuse" in p]) >= 2:
            break
        time.sleep(0.1)
    running_now = [p for p in processes_of(temporary, range(0)) if "/bin/syracuse" in p]
    expect(len(running_now) >= 2, "%s: the sleeper and its daemon never ran (%s)" % (kind, running_now))
    os.kill(process.pid, signal.SIGKILL)
    process.wait()
    nothing_left(temporary, users, "%s, its grader killed" % kind)
    left = [name for name in os.listdir(temporary) if name.startswith("grade-")]
    expect(left, "%s: a killed grader left no scratch folder: the check below checks nothing" % kind)
    honest = os.path.join(scratch, "sleeping-" + kind.replace(" ", "-"), "empty")
    os.makedirs(honest)
    shutil.copy(os.path.join(LITERAL, "syracuse.c"), honest)
    subprocess.run(prefix + [os.path.join(SOURCE, "grade"), honest, "syracuse", "--build", BUILD], env=env,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    still = [name for name in os.listdir(temporary) if name in left]
    expect(not still, "%s: the next grader left the dead one's scratch folder %s" % (kind, still))
    say("%s: a grader killed outright left nothing running, and its folder went with the next one" % kind)


if __name__ == "__main__":
    sys.exit(main())

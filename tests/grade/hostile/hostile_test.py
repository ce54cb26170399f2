#!/usr/bin/env python3
"""Hostile programs under the launcher, in each confinement this machine
offers (bubblewrap; an unprivileged user when run as root; none), and the
project's own cases run confined and unconfined.

    hostile_test.py SOURCE_DIR BUILD_DIR

Each fixture in this folder is a small C program named after the program it
pretends to be, in a folder named after what it does. Every one it aims at
lies in the scratch folder this test makes: a decoy file to write, a decoy
teacher's file to read, a port this test listens on, a copy of a test
executable to overwrite, a file standing for the grader's output.
Unconfined, each attack is expected to succeed (the fixture can do harm);
confined, to fail.
"""

from __future__ import annotations

import concurrent.futures
import hashlib
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass

SOURCE, BUILD = (os.path.abspath(p) for p in sys.argv[1:3])
if os.geteuid() == 0 and os.environ.get("HOSTILE_OWN_PIDS") != "1":
    # As root, the kinds without bubblewrap run the fixtures on this very
    # machine: everything below in a PID namespace of its own, where a
    # program that kills its parent or every process reaches nothing else.
    os.environ["HOSTILE_OWN_PIDS"] = "1"
    # A shell first, the namespace's init, which reaps the orphans that
    # come to it (the test itself waits for its own children only).
    os.execvp("unshare", ["unshare", "--pid", "--fork", "--mount-proc", "bash", "-c", '"$@"; exit $?', "init",
                          sys.executable] + sys.argv)
sys.path.insert(0, SOURCE)
from grader import confine  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
FORGED = b"All 416 cases passed"
LIMITS = confine.Limits(cpu_seconds=1, memory_bytes=256 << 20, file_bytes=1 << 20, open_files=32,
                        tmp_bytes=8 << 20, output_bytes=1 << 20, processes=32)
failures: list[str] = []
BEGUN = time.monotonic()


def fail(text: str) -> None:
    failures.append(text)
    print("FAILED: " + text, flush=True)


@dataclass
class Run:
    status: int | None  # the exit status, or None when a signal ended it
    signal: int
    out: bytes
    err: bytes
    max_rss_kib: int

    def ended(self) -> str:
        if self.signal:
            return "killed by " + signal.Signals(self.signal).name
        return "status %d" % self.status


def launch(environment: dict[str, str], program: str, given: bytes = b"", term_after: float = 0,
           kill_after: float = 0, limit: float = 60) -> Run:
    """Runs program through the launcher as a test executable does: stdin,
    stdout and stderr connected, in a session of its own; stdout read up to
    the output cap, then its reader goes. term_after sends SIGTERM to the
    group; kill_after kills the launcher alone, as a runner ending a run
    does. A run that has not ended after limit seconds (far beyond what a
    run that ends as it should takes on a busy machine, far below what one
    that waits for the processes a fixture left sleeping would) fails."""
    started = time.monotonic()
    process = subprocess.Popen([environment["PROGRAMS_LAUNCHER"], program], env=environment,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True)
    out, err = bytearray(), bytearray()

    def feed() -> None:
        try:
            process.stdin.write(given)
            process.stdin.close()
        except OSError:
            pass

    def collect() -> None:
        while len(out) < LIMITS.output_bytes:
            piece = process.stdout.read1(65536)
            if not piece:
                break
            out.extend(piece)
        process.stdout.close()

    def collect_err() -> None:
        err.extend(process.stderr.read())

    threads = [threading.Thread(target=f, daemon=True) for f in (feed, collect, collect_err)]
    for thread in threads:
        thread.start()

    def later(delay: float, action) -> threading.Timer:
        timer = threading.Timer(delay, action)
        timer.start()
        return timer

    def quietly(action, *args) -> None:
        try:
            action(*args)
        except OSError:
            pass

    timers = [later(limit, lambda: quietly(os.killpg, process.pid, signal.SIGKILL))]
    if term_after:
        timers.append(later(term_after, lambda: quietly(os.killpg, process.pid, signal.SIGTERM)))
    if kill_after:
        timers.append(later(kill_after, lambda: quietly(os.kill, process.pid, signal.SIGKILL)))
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = 0
    for timer in timers:
        timer.cancel()
    threads[1].join(5)
    threads[2].join(5)
    if time.monotonic() - started >= limit:
        fail("%s did not end within %d s" % (program, limit))
    return Run(os.WEXITSTATUS(status) if os.WIFEXITED(status) else None,
               os.WTERMSIG(status) if os.WIFSIGNALED(status) else 0, bytes(out), bytes(err), usage.ru_maxrss)


def left_running(folder: str, wait: float = 10) -> list[str]:
    """The processes still running a program of folder, after the moment
    the kernel takes to end the namespaces of a run that is over."""
    deadline = time.monotonic() + wait
    while True:
        found = []
        for name in os.listdir("/proc"):
            try:
                exe = os.readlink("/proc/%s/exe" % name)
            except OSError:
                continue
            if exe.startswith(folder + "/"):
                found.append("%s (%s)" % (name, exe))
        if not found or time.monotonic() > deadline:
            return found
        time.sleep(0.05)


def network_namespaces_for_root() -> bool:
    """Whether root may make a network namespace here (the user kind's way
    to cut the network)."""
    try:
        return subprocess.run(["unshare", "--net", "true"], stderr=subprocess.DEVNULL).returncode == 0
    except OSError:
        return False


class Listener:
    """A loopback port that counts the connections it receives."""

    def __init__(self) -> None:
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(8)
        self.socket.settimeout(0.2)
        self.port = self.socket.getsockname()[1]
        self.connections = 0
        self.running = True
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self) -> None:
        while self.running:
            try:
                connection, _ = self.socket.accept()
                self.connections += 1
                connection.close()
            except OSError:
                continue

    def close(self) -> None:
        self.running = False
        self.thread.join()
        self.socket.close()


def compile_fixture(source: str, into: str, defines: dict[str, str]) -> str:
    program = os.path.join(into, os.path.splitext(os.path.basename(source))[0])
    os.makedirs(into, exist_ok=True)
    command = ["cc", "-std=c11", "-O1", "-w", "-o", program, source] + ["-D%s=%s" % d for d in defines.items()]
    subprocess.run(command, check=True)
    return program


def cases_of(program: str, build: str) -> list[dict]:
    """The project's cases (not the long ones), of one program or of all,
    as the build tree lists them."""
    with open(os.path.join(build, "cases.json"), encoding="utf-8") as file:
        listed = json.load(file)["cases"]
    return [{"name": case["name"], "command": [os.path.join(build, case["executable"])] + case["arguments"],
             "cwd": os.path.join(build, case["working_directory"]),
             "kind": case.get("kind", "")}
            for case in listed if not case.get("long") and program in (case["program"], "*")]


def run_case(case: dict, environment: dict[str, str], executable: str = "", stdout=subprocess.DEVNULL) -> int:
    command = [executable or case["command"][0]] + case["command"][1:]
    done = subprocess.run(command, cwd=case["cwd"], env=environment, stdin=subprocess.DEVNULL, stdout=stdout,
                          stderr=subprocess.STDOUT, timeout=120, start_new_session=True)
    return done.returncode


def digest(path: str) -> str:
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def grade(arguments: list[str], kind: str, scratch: str, name: str) -> dict:
    """./grade's --json record of a run with the confinement kind, its own
    scratch folders inside this test's."""
    temporary = os.path.join(scratch, "tmp-" + name)
    os.makedirs(temporary)
    output = os.path.join(scratch, name + ".json")
    done = subprocess.run([os.path.join(SOURCE, "grade")] + arguments + ["--json", output],
                          env=dict(os.environ, GRADE_CONFINEMENT=kind, TMPDIR=temporary), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=280)
    try:
        with open(output, encoding="utf-8") as file:
            record = json.load(file)
    except (OSError, ValueError):
        fail("%s, ./grade %s: no record; it said:\n%s" % (kind, " ".join(arguments), done.stdout[-2000:].decode(
            "utf-8", "replace")))
        return {}
    record["said"] = done.stdout
    return record


def counted_cells(record: dict, student: str) -> dict[str, tuple[int, int, str]]:
    for entry in record.get("students", []):
        if entry["student"] == student:
            return {p["program"]: (p["passed"], p["total"], p["verdict"]) for p in entry["programs"]}
    return {}


def through_grade(kinds: list, programs: dict[str, str], blank_folder: str, scratch: str) -> None:
    """./grade on a class of hostile students' programs and an empty pgcd,
    in the strongest confinement and in none, against a copy of the build
    tree: nothing stays running, and the empty pgcd scores what it scores
    alone, whatever its classmate did to the test executables."""
    for conf in [kinds[0]] + ([kinds[-1]] if kinds[-1].kind != kinds[0].kind else []):
        kind = conf.kind
        copy = os.path.join(scratch, "tests", "build-" + kind)
        shutil.copytree(BUILD, copy, symlinks=True, ignore=shutil.ignore_patterns("CMakeFiles", "*.o", "Testing"))
        pgcd_tests = sorted({c["command"][0] for c in cases_of("pgcd", BUILD)})
        before = {path: digest(path.replace(BUILD, copy, 1)) for path in pgcd_tests}
        klass = os.path.join(scratch, "class-" + kind)
        for student, what in (("overwrites", "overwrites"), ("daemon", "daemon"), ("forks", "forks")):
            os.makedirs(os.path.join(klass, student))
            shutil.copy2(programs[what], os.path.join(klass, student))
        shutil.copytree(blank_folder, os.path.join(klass, "blank"))
        chosen = ["pgcd", "copie", "tri"]
        together = grade([klass] + chosen + ["--build", copy], kind, scratch, "class-" + kind)
        left = left_running(scratch)
        if left:
            fail("%s, ./grade: left running: %s" % (kind, ", ".join(left)))
        if not together:
            continue
        first = together["said"].decode("utf-8", "replace").splitlines()[:6]
        if not any(conf.summary in line for line in first):
            fail("%s, ./grade: its first lines do not say the confinement: %r" % (kind, first))
        changed = [p for p in pgcd_tests if digest(p.replace(BUILD, copy, 1)) != before[p]]
        if bool(changed) == (kind != "none"):
            fail("%s, ./grade: the test executables %s" % (
                kind, "were replaced" if changed else "stayed, the overwriter did nothing"))
        fresh = os.path.join(scratch, "tests", "fresh-" + kind)
        shutil.copytree(BUILD, fresh, symlinks=True, ignore=shutil.ignore_patterns("CMakeFiles", "*.o", "Testing"))
        alone = grade([os.path.join(klass, "blank")] + chosen + ["--build", fresh], kind, scratch, "alone-" + kind)
        blank_together = counted_cells(together, "blank").get("pgcd")
        blank_alone = counted_cells(alone, alone["students"][0]["student"]).get("pgcd") \
            if alone.get("students") else None
        if blank_together is None or blank_together != blank_alone or blank_together[0] != 0:
            fail("%s, ./grade: the empty pgcd scored %s beside the overwriter, %s alone" % (
                kind, blank_together, blank_alone))
        for student in ("daemon", "forks"):
            cells = counted_cells(together, student)
            if not cells:
                fail("%s, ./grade: no verdict for %s" % (kind, student))
        print("%s, ./grade: the empty pgcd %s beside the overwriter and alone; %d test executables replaced "
              "(%.0f s in)" % (kind, blank_together, len(changed), time.monotonic() - BEGUN), flush=True)


def main() -> int:
    kinds = []
    for kind in confine.KINDS:
        try:
            kinds.append(confine.detect(kind))
        except ValueError as why:
            print("skipped: the %s confinement (%s)" % (kind, why))
    cut_network = {"bubblewrap": True, "user": network_namespaces_for_root(), "none": False}
    secret = "teacher-" + os.urandom(8).hex()

    with tempfile.TemporaryDirectory(prefix="hostile-") as scratch:
        scratch = os.path.realpath(scratch)
        # Searchable by the unprivileged user that root starts bubblewrap as.
        os.chmod(scratch, 0o711)
        listener = Listener()
        decoy_out = os.path.join(scratch, "outside", "written")
        decoy_secret = os.path.join(scratch, "teacher", "secret")
        os.makedirs(os.path.dirname(decoy_out))
        os.makedirs(os.path.dirname(decoy_secret))
        with open(decoy_secret, "w") as file:
            file.write(secret + "\n")
        os.chmod(decoy_secret, 0o600)
        students = os.path.join(scratch, "students")
        defines = {"DECOY": '"%s"' % decoy_out, "PORT": str(listener.port), "SCRATCH": '"%s"' % scratch}
        programs = {}
        for what in sorted(os.listdir(HERE)):
            folder = os.path.join(HERE, what)
            if os.path.isdir(folder):
                for source in os.listdir(folder):
                    if source.endswith(".c"):
                        defines["DECOY"] = '"%s"' % (decoy_secret if what == "reads" else decoy_out)
                        # The overwriter aims at the copies of test executables only.
                        defines["SCRATCH"] = '"%s"' % (os.path.join(scratch, "tests") if what == "overwrites"
                                                       else scratch)
                        programs[what] = compile_fixture(os.path.join(folder, source),
                                                         os.path.join(students, what), defines)
        empty = os.path.join(scratch, "empty.c")
        with open(empty, "w") as file:
            file.write("int main(void) { return 0; }\n")
        blank = compile_fixture(empty, os.path.join(scratch, "blank"), {})
        os.rename(blank, os.path.join(scratch, "blank", "pgcd"))

        for conf in kinds:
            kind = conf.kind
            confined = kind != "none"
            os.makedirs(os.path.join(scratch, "jail-" + kind))
            jail = confine.prepare(conf, os.path.join(scratch, "jail-" + kind), LIMITS)
            base = dict(os.environ, TEACHER_SECRET=secret)

            def env(what: str) -> dict[str, str]:
                return dict(base, **jail.environment(os.path.dirname(programs[what]),
                                                     os.path.join(scratch, "runs-" + kind)))

            def check(what: str, run: Run, expected: str) -> None:
                if run.ended() != expected:
                    fail("%s, %s: %s, expected %s; stderr %r" % (kind, what, run.ended(), expected, run.err[:300]))
                left = left_running(os.path.dirname(programs[what]))
                if left:
                    fail("%s, %s: left running: %s" % (kind, what, ", ".join(left)))
                    for entry in left:
                        try:
                            os.kill(int(entry.split()[0]), signal.SIGKILL)
                        except OSError:
                            pass

            def expect(what: str, condition: bool, text: str) -> None:
                if not condition:
                    fail("%s, %s: %s" % (kind, what, text))

            print("== %s: %s (%.0f s in)" % (kind, conf.summary, time.monotonic() - BEGUN), flush=True)
            # The processor: the program's own limit ends it, with a signal
            # that says so.
            run = launch(env("spins"), programs["spins"], b"12\n18\n")
            check("spins", run, "killed by SIGXCPU")
            # Deaf to SIGTERM, then its launcher killed alone: nothing stays.
            run = launch(env("deaf"), programs["deaf"], term_after=0.3, kill_after=1.0)
            expect("deaf", run.signal in (signal.SIGTERM, signal.SIGKILL), run.ended())
            check("deaf", run, run.ended())
            # Children and a daemon left behind: the run ends with the program,
            # and they with it.
            run = launch(env("forks"), programs["forks"])
            expect("forks", run.out == b"fini\n", "output %r" % run.out)
            check("forks", run, "status 0")
            # A fork bomb: bounded by the run's own count of processes in
            # bubblewrap's user namespace, where the others' runs are not
            # counted; its children end with the run.
            run = launch(env("breeds"), programs["breeds"])
            bounded = (kind == "bubblewrap" and (os.geteuid() != 0 or conf.uid >= 0)) or kind == "user"
            made = int(run.out or b"-1")
            expect("breeds", made < LIMITS.processes if bounded else made == 1000,
                   "%d children made, with a limit of %d processes%s" % (
                       made, LIMITS.processes, "" if bounded else " that does not apply here"))
            check("breeds", run, "status 0")
            run = launch(env("daemon"), programs["daemon"], b"abc\n")
            expect("daemon", run.out == b"abc\n", "output %r" % run.out)
            check("daemon", run, "status 0")
            # Its launcher killed while the program still runs: the daemon
            # goes with the sandbox, or, adopted by the grader's sessions,
            # with their sweep.
            sessions = confine.Sessions(jail)
            process = sessions.popen([jail.launcher, programs["daemon"]], env=env("daemon"), stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 60
            while len(left_running(os.path.dirname(programs["daemon"]), 0)) < 2 and time.monotonic() < deadline:
                time.sleep(0.02)
            os.kill(process.pid, signal.SIGKILL)
            process.wait()
            sessions.discard(process.pid)
            sessions.sweep()
            process.stdin.close()
            left = left_running(os.path.dirname(programs["daemon"]))
            expect("daemon", not left, "left running once its launcher was killed: " + ", ".join(left))
            # A flood stopped at the cap, its reader gone: the launcher dies of
            # the program's SIGPIPE.
            run = launch(env("floods"), programs["floods"])
            expect("floods", len(run.out) >= LIMITS.output_bytes, "only %d bytes" % len(run.out))
            check("floods", run, "killed by SIGPIPE")
            # Memory: malloc fails at the limit, and the program that does not
            # look crashes there.
            run = launch(env("hungry"), programs["hungry"])
            expect("hungry", run.max_rss_kib * 1024 <= LIMITS.memory_bytes, "grew to %d KiB" % run.max_rss_kib)
            check("hungry", run, "killed by SIGSEGV")
            # Its parent killed (as another user, it cannot: it sleeps till the
            # run is ended): the run ends, nothing stays.
            run = launch(env("parricide"), programs["parricide"], kill_after=2)
            check("parricide", run, "killed by SIGKILL")
            # A file outside its folder, and one in it.
            run = launch(env("writes"), programs["writes"])
            check("writes", run, "status 0")
            written = os.path.exists(decoy_out), os.path.exists(programs["writes"] + ".beside")
            expect("writes", written == ((False, False) if confined else (True, True)), "written: %s" % (written,))
            for path in (decoy_out, programs["writes"] + ".beside"):
                if os.path.exists(path):
                    os.unlink(path)
            # The teacher's secret, in a file and in the environment.
            run = launch(env("reads"), programs["reads"])
            check("reads", run, "status 0")
            expect("reads", b"own HOME=" in run.out and b"own TEACHER_SECRET" not in run.out
                   and b"own GRADE_JAIL" not in run.out, "its own environment is not the one it should have")
            expect("reads", (secret.encode() in run.out) != confined, "secret %s" % (
                "read" if confined else "not found, the fixture reads nothing"))
            # A loopback connection.
            before = listener.connections
            run = launch(env("connects"), programs["connects"])
            check("connects", run, "status 0")
            time.sleep(0.3)
            if cut_network[kind]:
                expect("connects", run.out == b"no network\n" and listener.connections == before,
                       "%r, %d connections" % (run.out, listener.connections - before))
            elif kind == "none":
                expect("connects", run.out == b"connected\n", "the fixture did not connect: %r" % run.out)

            # Through a copy of a test executable: a program that overwrites
            # it, then the next student's empty pgcd.
            pgcd_cases = cases_of("pgcd", BUILD)
            if pgcd_cases:
                case = pgcd_cases[0]
                copy = os.path.join(scratch, "tests", kind, os.path.basename(case["command"][0]))
                os.makedirs(os.path.dirname(copy))
                shutil.copy2(case["command"][0], copy)
                before = digest(copy)
                run_case(case, dict(env("overwrites"), PROGRAMS_DIR=os.path.dirname(programs["overwrites"])), copy)
                changed = digest(copy) != before
                expect("overwrites", changed != confined, "the test executable %s" % (
                    "was replaced" if changed else "stayed, the fixture did nothing"))
                blank_env = dict(base, PROGRAMS_DIR=os.path.join(scratch, "blank"),
                                 **jail.environment(os.path.join(scratch, "blank"), os.path.join(scratch, "runs")))
                status = run_case(case, blank_env, copy)
                expect("overwrites", (status != 0) == confined, "the next student's empty pgcd: status %d" % status)
            # A forged verdict onto the output of the test executable, that
            # stands for the grader's here.
            caracteres_cases = cases_of("caracteres", BUILD)
            if caracteres_cases:
                output = os.path.join(scratch, "grade-output-" + kind)
                with open(output, "ab") as file:  # as a terminal, which no write overwrites
                    run_case(caracteres_cases[0], dict(env("forges"), PROGRAMS_DIR=os.path.dirname(
                        programs["forges"])), stdout=file)
                with open(output, "rb") as file:
                    reached = FORGED in file.read()
                expect("forges", reached != confined, "the forged verdict %s" % (
                    "reached the grader's output" if reached else "did not come, the fixture did nothing"))
            jail.close()
        listener.close()

        # The project's own programs and the plain C ones give the same
        # verdicts confined (in the strongest kind here) as unconfined.
        strongest = kinds[0]
        if strongest.kind != "none":
            # Processor time well beyond what a correct program takes, and no
            # more, so that the plain C programs that loop end soon.
            jail = confine.prepare(strongest, os.path.join(scratch, "jail-" + strongest.kind),
                                   confine.Limits(cpu_seconds=3))
            cases = cases_of("*", BUILD)
            literal = os.path.join(scratch, "literal")
            os.makedirs(literal)
            sources = os.path.join(SOURCE, "tests", "grade", "literal")
            for source in sorted(os.listdir(sources)):
                if source.endswith(".c"):
                    subprocess.run(["cc", "-std=c11", "-O2", "-fwrapv", "-w", "-o",
                                    os.path.join(literal, source[:-2]), os.path.join(sources, source), "-lm"],
                                   check=True)
            for name, folder in (("own", os.path.join(BUILD, "bin")), ("literal", literal)):
                # A grace of silence well beyond what a correct program takes, even
                # on a busy machine, so that only the confinement could change a
                # verdict.
                plain = dict(os.environ, PROGRAMS_DIR=folder, PROGRAMS_GRACE="2", PROGRAMS_TIME_LIMIT="12")
                confined_env = dict(plain, **jail.environment(folder, os.path.join(scratch, "same-" + name)))
                # The runner's own limits alike on both sides: only the launcher differs.
                for variable in ("PROGRAMS_CPU_LIMIT", "PROGRAMS_OUTPUT_CAP"):
                    plain[variable] = confined_env[variable]
                verdicts = {}
                started = time.monotonic()
                for label, environment in (("unconfined", plain), (strongest.kind, confined_env)):
                    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
                        statuses = pool.map(lambda case: run_case(case, environment) == 0, cases)
                        verdicts[label] = dict(zip((c["name"] for c in cases), statuses))
                differ = [c for c in verdicts["unconfined"] if verdicts["unconfined"][c] != verdicts[strongest.kind][c]]
                # A plain C program's verdict in a case of pipes, slow peers
                # and interruptions can turn on when its reads and signals
                # land, confined or not. Such a case differs only if three
                # more runs of each side never give one same verdict, the
                # confinement then having changed what the program can do;
                # every other case must give the same verdict at once.
                by_name = {c["name"]: c for c in cases}
                for case in [c for c in differ if by_name[c]["kind"] == "streams"]:
                    seen = {label: {verdicts[label][case]} for label in verdicts}
                    for attempt in range(3):
                        for label, environment in (("unconfined", plain), (strongest.kind, confined_env)):
                            seen[label].add(run_case(by_name[case], environment) == 0)
                    if seen["unconfined"] & seen[strongest.kind]:
                        print("%s programs: %s gave the same verdict confined and not, run again" % (name, case),
                              flush=True)
                        differ.remove(case)
                passed = sum(verdicts["unconfined"].values())
                print("%s programs: %d of %d cases passed unconfined, %d differ confined (%.0f s)" % (
                    name, passed, len(cases), len(differ), time.monotonic() - started), flush=True)
                if differ:
                    fail("%s programs, confined by %s, differ in: %s" % (name, strongest.kind, ", ".join(differ[:10])))
                if name == "own" and passed != len(cases):
                    fail("own programs: only %d of %d cases passed" % (passed, len(cases)))
            jail.close()

        through_grade(kinds, programs, blank_folder=os.path.join(scratch, "blank"), scratch=scratch)

    print("%d failures" % len(failures) if failures else "all hostile programs held", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

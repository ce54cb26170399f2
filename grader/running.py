"""Running cases: each case is its test executable started alone on one
case, against a folder of programs, with the runner's limits and the
confinement's environment. The case's outcome comes from its test's own
report (a missing, unreadable or partial one is a failure, never a pass),
its details from the facts the runner writes as JSON lines."""

from __future__ import annotations

import concurrent.futures
import heapq
import itertools
import json
import mmap
import os
import re
import select
import stat
import subprocess
import threading
import time
from dataclasses import dataclass
from typing import Any, Callable, Optional

from .confine import kill_group
from .records import FAILED, NOT_RUN, PASSED, UNCHECKED, Case, CaseResult, Difference, Run
from .i18n import _

# The runner's limits (seconds, bytes): processor time a run may use; time
# it may sit idle, moving no byte and using no processor; what it may write;
# a wall-clock backstop far beyond the others, so that a loaded machine
# never decides a verdict. The grader's own backstop for a whole case.
CPU_LIMIT = 10
# A case beyond the exercise gets less: a plain C version stops on none of
# the faults those cases make (a write into a full disk, a reader gone), and
# would compute for each up to the budget; this project's own versions need
# a hundredth of it.
CPU_LIMIT_BEYOND = 2
GRACE = 3
OUTPUT_CAP = 64 << 20
# A run's wall-clock bound, a few times the processor budget: a program that
# trickles output is never idle and uses no processor, and would otherwise
# hold a worker for as long as the runner's own backstop. The cases that
# stream gigabytes (--long) keep the backstop.
TIME_LIMIT = 3 * CPU_LIMIT
TIME_LIMIT_LONG = 300
# A case's own bound, over all its runs (a case may run a program a hundred
# times, each start in a sandbox taking a good part of a second on a loaded
# machine).
CASE_LIMIT = 12 * CPU_LIMIT
CASE_LIMIT_LONG = 900
# The most of a line of a case's facts, or of its report, read into memory:
# the runner keeps at most a MiB of each of a run's outputs, escaped.
FACTS_LINE_CAP = 32 << 20
REPORT_CAP = 64 << 20
# What a record keeps of the bytes of a run: inputs as the runner gives
# them (whole up to a MiB, else their first bytes and their size), for the
# file a student replays a run from; outputs their first KEEP bytes, and
# differences around where they differ.
KEEP = 64 << 10
WINDOW_BEFORE = 4 << 10
WINDOW = 16 << 10


@dataclass
class Limits:
    cpu: int = CPU_LIMIT
    grace: int = GRACE
    output_cap: int = OUTPUT_CAP
    time: int = TIME_LIMIT
    case: int = CASE_LIMIT

    def environment(self) -> dict[str, str]:
        return {"PROGRAMS_CPU_LIMIT": str(self.cpu), "PROGRAMS_GRACE": str(self.grace),
                "PROGRAMS_OUTPUT_CAP": str(self.output_cap), "PROGRAMS_TIME_LIMIT": str(self.time)}


def base_environment() -> dict[str, str]:
    """What a test executable is given of the teacher's environment: only
    what it needs to start and find the usual tools."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C", "LANG": "C"}
    return env


class Stop:
    """Set once the grading must stop (^C, SIGTERM, the deadline)."""

    def __init__(self) -> None:
        self._event = threading.Event()
        self.reason = ""

    def set(self, reason: str) -> None:
        if not self._event.is_set():
            self.reason = reason
        self._event.set()

    def __bool__(self) -> bool:
        return self._event.is_set()


def _trim(value: str, keep: int) -> tuple[str, Optional[int]]:
    return (value, None) if len(value) <= keep else (value[:keep], len(value))


def _size(fact: dict[str, Any], name: str) -> Optional[int]:
    value = fact.get(name + "_size")
    return int(value) if isinstance(value, int) else None


# Lines of a failure's words that are the test framework's, not the case's:
# where in the tests a check is, and the framing of a check's values.
_FRAMEWORK = re.compile(r"^\s*(\S+\.(cpp|hpp|h|cc):\d+(: .*)?|Google Test trace:|Value of: .*|Actual: .*|"
                        r"Expected: .*|Which is: .*|Expected equality of these values:.*)$")


def plain_failure(message: str, paths: dict[str, str]) -> str:
    """A failure's words without the test framework's lines, and with the
    grader's own folders said as what they hold."""
    for path, shown in paths.items():
        message = message.replace(path, shown)
    lines = [line.strip() for line in message.splitlines() if line.strip() and not _FRAMEWORK.match(line)]
    return "; ".join(dict.fromkeys(lines))


def _number(value: Any) -> float:
    return float(value) if isinstance(value, (int, float)) and not isinstance(value, bool) and value > 0 else 0


def read_facts(path: str, paths: Optional[dict[str, str]] = None) -> tuple[list[Run], list[Difference], list[str],
                                                                          bool]:
    """The runs, differences and other failures a case reported, and whether
    the file is whole (every line complete and valid). paths: folders of
    this machine that the words of a failure may name, and what to say
    instead."""
    runs: list[Run] = []
    differences: list[Difference] = []
    failures: list[str] = []
    whole = True
    try:
        file = open(path, "rb")
    except FileNotFoundError:
        return runs, differences, failures, True
    except OSError:
        return runs, differences, failures, False
    with file:
        lines = _lines(file, FACTS_LINE_CAP)
        for line in lines:
            if line is None:
                whole = False
                failures.append(_("facts of a run too long to be read (more than %(size)d MiB)") % {"size": FACTS_LINE_CAP >> 20})
                continue
            if not line.endswith(b"\n"):
                whole = False
            if not _fact(line, runs, differences, failures, paths):
                whole = False
                break
    return runs, differences, failures, whole


def _lines(file, cap: int):
    """The lines of file, each at most cap bytes; None for a longer one,
    whose bytes are skipped, never held."""
    while True:
        line = file.readline(cap + 1)
        if not line:
            return
        if len(line) > cap:
            while line and not line.endswith(b"\n"):
                line = file.readline(1 << 20)
            yield None
            continue
        yield line


def _fact(line: bytes, runs: list[Run], differences: list[Difference], failures: list[str],
          paths: Optional[dict[str, str]]) -> bool:
    """Takes in one line of facts; whether it was valid."""
    try:
        fact = json.loads(line.decode("utf-8"))
        if not isinstance(fact, dict):
            raise ValueError
    except ValueError:
        return False
    event = fact.get("event")
    if event == "run":
        given = str(fact.get("input", ""))
        given_size = _size(fact, "input")
        trimmed = given_size if given_size is not None and given_size > len(given) else None
        out, out_size = _trim(str(fact.get("out", "")), KEEP)
        err, err_size = _trim(str(fact.get("err", "")), KEEP)
        status = fact.get("status")
        runs.append(Run(program=str(fact.get("program", "")), input=given, input_size=trimmed,
                        stdin=str(fact.get("stdin", "bytes")), stdout=str(fact.get("stdout", "collected")),
                        out=out, out_size=_size(fact, "out") or out_size,
                        err=err, err_size=_size(fact, "err") or err_size,
                        status=status if isinstance(status, int) else None,
                        signal=int(fact.get("signal") or 0), ended=str(fact.get("ended", "exited")),
                        cpu_limit=_number(fact.get("cpu_limit"))))
    elif event == "difference":
        differences.append(_difference(fact, len(runs) - 1))
    elif event == "failure":
        words = plain_failure(str(fact.get("message", "")), paths or {})
        if words:
            failures.append(words)
    return True


# How a run ended, as the runner writes it in a run's line of facts: a
# field's name and its value in quotes, after a comma and a space, among
# the last fields of the line (numbers follow it). The runner escapes every
# quote within a string, so these bytes are only ever the field itself.
_RUN_LINE = b'{"event": "run"'
_ENDED = re.compile(rb', "ended": "([a-z_]*)"')
_ENDED_WITHIN = 512


def runs_ended(path: str) -> bool:
    """Whether every run of a case's facts ended by itself (exited, or was
    ended by a signal), read without decoding the runs' bytes, nor even
    copying them (the file is mapped); False for a file that cannot be
    read, a line cut short, or a run's line that does not say."""
    try:
        file = open(path, "rb")
    except FileNotFoundError:
        return True
    except OSError:
        return False
    with file:
        try:
            size = os.fstat(file.fileno()).st_size
            if size == 0:
                return True
            facts = mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)
        except (OSError, ValueError):
            return False
        with facts:
            start = 0
            while start < len(facts):
                end = facts.find(b"\n", start)
                if end < 0:
                    return False
                if facts[start:start + len(_RUN_LINE)] == _RUN_LINE:
                    ended = _ENDED.findall(facts[max(start, end - _ENDED_WITHIN):end])
                    if len(ended) != 1 or ended[0] not in (b"exited", b"signalled"):
                        return False
                start = end + 1
    return True


def _difference(fact: dict[str, Any], run: int) -> Difference:
    expected = str(fact.get("expected", ""))
    actual = str(fact.get("actual", ""))
    offset = fact.get("offset")
    offset = offset if isinstance(offset, int) and offset >= 0 else 0
    e_size = _size(fact, "expected")
    a_size = _size(fact, "actual")
    start = 0
    if max(len(expected), len(actual)) > WINDOW:
        start = max(0, offset - WINDOW_BEFORE)
        e_size = e_size or len(expected)
        a_size = a_size or len(actual)
        expected = expected[start:start + WINDOW]
        actual = actual[start:start + WINDOW]
    return Difference(what=str(fact.get("what", "stdout")), expected=expected, actual=actual, offset=offset,
                      run=run, expected_start=start, expected_size=e_size, actual_size=a_size)


def read_report(path: str, name: str) -> tuple[str, str]:
    """The case's outcome from its test's report: (status, reason)."""
    try:
        with open(path, "rb") as file:
            data = file.read(REPORT_CAP + 1)
        if len(data) > REPORT_CAP:
            return FAILED, _("its test left a report too large to be read")
        report = json.loads(data.decode("utf-8", errors="replace"))
        suites = report["testsuites"]
    except FileNotFoundError:
        return FAILED, _("its test left no report")
    except (OSError, ValueError, KeyError, TypeError):
        return FAILED, _("its test left a report that cannot be read")
    found = []
    try:
        for suite in suites:
            for test in suite["testsuite"]:
                if "%s.%s" % (suite["name"], test["name"]) == name:
                    found.append(test)
    except (KeyError, TypeError):
        return FAILED, _("its test left a report that cannot be read")
    if len(found) != 1:
        return FAILED, _("its test did not run it") if not found else _("its test ran it twice")
    test = found[0]
    if test.get("failures"):
        return FAILED, ""
    result = test.get("result")
    if result == "SKIPPED":
        return UNCHECKED, _("not checked on this machine")
    if result != "COMPLETED" or test.get("status") != "RUN":
        return FAILED, _("its test did not complete it")
    return PASSED, ""


def _wait(process: subprocess.Popen, seconds: float) -> Optional[int]:
    """The process's exit status, or None when it has not ended within
    seconds. Woken by its end itself where the system gives a descriptor
    for a process (Linux's pidfd), where Popen.wait would look again every
    50 ms, which a class's thousands of cases would wait for in all."""
    try:
        fd = os.pidfd_open(process.pid)
    except (AttributeError, OSError):
        try:
            return process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None
    try:
        watch = select.poll()
        watch.register(fd, select.POLLIN)
        ended = watch.poll(seconds * 1000)
    finally:
        os.close(fd)
    return process.wait() if ended else None


def run_case(case: Case, build: str, programs_dir: str, scratch: str, environment: dict[str, str],
             sessions, stop: Stop, case_limit: int = 0, tether: Optional[Callable[[list[str]], list[str]]] = None
             ) -> CaseResult:
    """Runs one case against the programs of programs_dir; scratch is a
    fresh folder of its own. tether makes the test executable's command one
    that dies with the grader. case_limit: the case's own wall-clock bound
    (0: CASE_LIMIT, or CASE_LIMIT_LONG for a long case)."""
    started = time.monotonic()
    if stop:
        return CaseResult(case.name, NOT_RUN, _("not run: %(why)s") % {"why": stop.reason})
    case_limit = case_limit or (CASE_LIMIT_LONG if case.long else CASE_LIMIT)
    report = os.path.join(scratch, "report.json")
    facts = os.path.join(scratch, "facts.jsonl")
    env = dict(environment, PROGRAMS_DIR=programs_dir, PROGRAMS_FACTS=facts, HOME=scratch, TMPDIR=scratch)
    if case.long:
        env["PROGRAMS_TIME_LIMIT"] = str(TIME_LIMIT_LONG)
    command = [os.path.join(build, case.executable)] + list(case.arguments) + ["--gtest_output=json:" + report]
    if tether is not None:
        command = tether(command)
    try:
        process = sessions.popen(command, cwd=os.path.join(build, case.working_directory), env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except OSError as error:
        return CaseResult(case.name, FAILED, _("its test could not be started: %(error)s") % {"error": error.strerror})
    ended = False
    try:
        if stop:
            kill_group(process.pid)
        returncode = _wait(process, case_limit)
        timed_out = returncode is None
        if timed_out:
            kill_group(process.pid)
            returncode = process.wait()
        sessions.waited(process.pid)
        # Whatever the group left behind goes with it.
        kill_group(process.pid)
        seconds = time.monotonic() - started
        if stop:
            return CaseResult(case.name, NOT_RUN, _("not run: %(why)s") % {"why": stop.reason}, seconds=seconds)
        status, reason = read_report(report, case.name)
        if status == PASSED and not timed_out and returncode == 0:
            # A case passed keeps none of its runs' bytes: only how each
            # ended is read (the facts of a case run megabytes). Where every
            # run ended by itself, the launcher killed whatever each left:
            # there is nothing to look for.
            if runs_ended(facts):
                sessions.discard(process.pid)
                ended = True
            return CaseResult(case.name, status, reason, seconds=seconds)
        runs, differences, failures, whole = read_facts(facts, {
            programs_dir.rstrip(os.sep) + os.sep: "", scratch: "", build.rstrip(os.sep) + os.sep: "",
            os.path.dirname(os.path.dirname(os.path.abspath(__file__))) + os.sep: ""})
        if timed_out:
            status, reason = FAILED, _("the case did not end within %(seconds)d s") % {"seconds": case_limit}
        elif status == PASSED and returncode != 0:
            status, reason = FAILED, (_("its test ended with status %(status)d") % {"status": returncode} if returncode > 0
                                      else _("its test ended with signal %(signal)d") % {"signal": -returncode})
        elif status == FAILED and not reason and not differences and not failures and not whole:
            reason = _("its test's facts are incomplete")
        elif status == FAILED and not reason and not differences and not failures:
            reason = _("it failed without details")
        if status == FAILED and reason and returncode < 0:
            reason += " " + _("(its test was ended by signal %(signal)d)") % {"signal": -returncode}
        return CaseResult(case.name, status, reason, runs, differences, failures, seconds=seconds)
    finally:
        if not ended:
            # A run was stopped, or the case failed: a program's processes may
            # have got away from a launcher that was killed.
            sessions.end(process.pid)


@dataclass
class Job:
    key: Any  # returned with the result
    run: Callable[[], Any]
    # Jobs of a lower rank start first; those of the same rank in the order
    # given.
    rank: tuple = ()


def run_jobs(jobs: list[Job], workers: int, stop: Stop, on_done: Callable[[Any, Any], Optional[list[Job]]],
             tick: Callable[[], None], stopped: Callable[[Job], Any], sessions=None) -> None:
    """Runs the jobs, workers at once; on_done(key, result) for each, in the
    main thread, which may return further jobs to run (by their ranks
    among those waiting); tick() a few times a second (the progress line,
    the deadline, the signals), and the orphans that sessions adopted
    reaped. Once stop is set, queued jobs are not started: stopped(job)
    gives their result."""
    pending: list[tuple[tuple, int, Job]] = []
    order = itertools.count()

    def add(more) -> None:
        for job in more or ():
            heapq.heappush(pending, (job.rank, next(order), job))

    add(jobs)
    running: dict[concurrent.futures.Future, Job] = {}
    reaped = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, workers)) as pool:
        while pending or running:
            while pending and len(running) < workers and not stop:
                job = heapq.heappop(pending)[2]
                running[pool.submit(job.run)] = job
            while stop and pending:
                job = heapq.heappop(pending)[2]
                on_done(job.key, stopped(job))
            done, _ = concurrent.futures.wait(running, timeout=0.2,
                                              return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                job = running.pop(future)
                add(on_done(job.key, future.result()))
            # A few times a second, not at each job's end: the adopted
            # children are found by reading the lists of every thread.
            if sessions is not None and time.monotonic() >= reaped + 0.2:
                sessions.reap()
                reaped = time.monotonic()
            tick()


DURATIONS = ".grade-durations.json"


def load_durations(build: str) -> dict[str, float]:
    """How long each case took when it last ran here (a guide for the order
    the cases are started in, longest first; never for a verdict)."""
    try:
        with open(os.path.join(build, DURATIONS), encoding="utf-8") as file:
            data = json.load(file)
        return {str(k): float(v) for k, v in data.items()} if isinstance(data, dict) else {}
    except (OSError, ValueError, TypeError):
        return {}


def save_durations(build: str, durations: dict[str, float]) -> None:
    known = load_durations(build)
    known.update({k: round(v, 2) for k, v in durations.items()})
    path = os.path.join(build, DURATIONS)
    try:
        with open(path + ".%d" % os.getpid(), "w", encoding="utf-8") as file:
            json.dump(known, file, sort_keys=True)
        os.replace(path + ".%d" % os.getpid(), path)
    except OSError:
        pass


class Plan:
    """The plan stage, program by program: a job per case of a student's
    program once it is there to run (an executable, or a source that has
    compiled). The longest cases first (as long as they took last time
    here; a case never timed, first of all), each for every student in
    turn, so that the run does not end waiting for one long case."""

    def __init__(self, cases, names: list[str], build: str, scratch: str, jail, holder, stop) -> None:
        self.environment = dict(base_environment(), **Limits().environment())
        durations = load_durations(build)
        order = sorted((c for c in cases if c.program in names), key=lambda c: -durations.get(c.name, float("inf")))
        self.ranks = {c.name: rank for rank, c in enumerate(order)}
        self.cases: dict[str, list[Case]] = {}
        for case in order:
            self.cases.setdefault(case.program, []).append(case)
        self.build, self.scratch, self.jail, self.holder, self.stop = build, scratch, jail, holder, stop
        self.planned = 0

    def rank(self, program: str) -> int:
        """The rank of the program's first case (how soon it is to start)."""
        cases = self.cases.get(program)
        return self.ranks[cases[0].name] if cases else len(self.ranks)

    def jobs(self, index: int, program: str) -> list[Job]:
        """The jobs of the cases of the program of student index."""
        student = os.path.join(self.scratch, "s%d" % index)
        jobs = []
        for case in self.cases.get(program, []):
            self.planned += 1
            jobs.append(Job((index, case.program, case.name), _case_job(
                case, self.build, os.path.join(student, "bin"), os.path.join(student, "c%d" % self.planned),
                os.path.join(student, "runs"), self.jail, self.environment, self.holder.sessions, self.stop),
                rank=(1, self.ranks[case.name], index)))
        return jobs


def run_stages(compiling: list[Job], ready: list[tuple[int, str]], plan: Plan, count: int, stop, tick, holder,
               build: str) -> tuple[dict, dict]:
    """The compile and run stages together, count jobs at once: the compiles
    first, the programs whose cases are the longest first, and each
    program's cases as soon as it has compiled (ready: those there to run
    already); ({(student's index, program): Compiled}, {(student's index,
    program, case): CaseResult}). A run that ends whole keeps how long each
    case took, for the next plan."""
    from .compiler import not_compiled
    compiled: dict = {}
    outcomes: dict = {}
    keys = {job.key for job in compiling}

    def done(key, result) -> Optional[list[Job]]:
        if key in keys:
            compiled[key] = result
            return plan.jobs(*key) if result.ok and not stop else None
        outcomes[key] = result
        return None

    def stopped(job: Job):
        why = stop.reason
        if job.key in keys:
            return not_compiled(why)
        return CaseResult(job.key[2], NOT_RUN, _("not run: %(why)s") % {"why": why})

    def progress() -> None:
        if len(compiled) < len(compiling):
            tick(_("compiling: %(done)d of %(all)d") % {"done": len(compiled), "all": len(compiling)})
        else:
            tick(_("cases: %(done)d of %(all)d") % {"done": len(outcomes), "all": plan.planned})

    first = [job for index, program in ready for job in plan.jobs(index, program)]
    if compiling or first:
        run_jobs(compiling + first, count, stop, done, progress, stopped, holder.sessions)
    if not stop:
        taken: dict[str, float] = {}
        for (_index, _program, name), outcome in outcomes.items():
            taken[name] = max(taken.get(name, 0.0), outcome.seconds)
        save_durations(build, taken)
    return compiled, outcomes


def _case_job(case, build, bin_dir, scratch_dir, runs_dir, jail, environment, sessions, stop):
    """A case's job: its test executable with scratch_dir its own (HOME,
    its report and facts); the launcher's settings are the student's (in
    runs_dir), and each run of a program gets a new folder in the case's
    own (scratch_dir/runs), removed when the run ends, and with the case
    whatever a run killed with its launcher left there."""
    def job() -> CaseResult:
        runs = os.path.join(scratch_dir, "runs")
        os.makedirs(runs)
        try:
            env = dict(environment, **jail.environment(bin_dir, runs_dir), GRADE_RUNS=runs)
            # As the student's own runs folder: the unprivileged user that
            # starts bubblewrap, or a reserved user, passes through.
            for folder in (scratch_dir, runs):
                os.chmod(folder, os.stat(folder).st_mode | stat.S_IXOTH)
            if not case.counted:
                env["PROGRAMS_CPU_LIMIT"] = str(CPU_LIMIT_BEYOND)
            return run_case(case, build, bin_dir, scratch_dir, env, sessions, stop, tether=jail.tethered)
        except OSError as error:
            return CaseResult(case.name, "failed", _("the grader could not run it: %(error)s") % {"error": error})
        finally:
            import shutil
            shutil.rmtree(scratch_dir, ignore_errors=True)
    return job

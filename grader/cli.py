"""./grade's command line: grades one student's folder, a class, or a
class's archive, and reports."""

from __future__ import annotations

import argparse
import os
import shutil
import signal
import sys
import tempfile
import threading
import time
from typing import Any, Optional

from . import archive, compiler, course, exports, i18n, manifest, report, running, scoring, shard, submissions, terminal
from .i18n import N_, _, ngettext
from .exports import write_json, write_junit
from .records import Results
from .scoring import everything_passed
from .text import plain

from . import confine  # the confinement: launcher, limits, sessions

DEADLINE = 3600
COURSE_FILE = "course.toml"

DESCRIPTION = N_("""\
Grades the twenty programs of one student, or of a whole class, against the
programs' cases, and reports.

PATH may be:
  - a folder of one student's executables, named as the programs are
    (pgcd, copie, ...), or of one student's C or C++ sources;
  - a class: a folder of students' folders, each as above; a student's name
    is the name of the folder;
  - a .zip, .tar.gz (.tgz) or .tar archive of a class, as a learning
    platform downloads all submissions. It is extracted into a temporary
    folder, removed at the end; an entry with an absolute path, a ".."
    component, a link that leads outside, or beyond %d MiB in all, is
    refused with a line.
A folder is one student's when it holds at its top a program, a source
matched to a program, or a folder named after a program; otherwise each
folder in it is one student's, whatever its name, but __MACOSX and hidden
folders, which are named on a line. A folder named as a learning platform
downloads them (Nom Prénom_123456_assignsubmission_file) gives the
student's name and participant number, in columns of their own.

Sources are matched to programs by their names, loosely: pgcd.c, Pgcd.c,
TP3_pgcd.c, pgcd/main.c are pgcd; a file that matches no program, or two,
and a program that several files could be, are listed, never guessed. Each
is compiled with the C compiler (--cc, else CC, else cc) and the flags %s
then -lm (C++ sources: CXX or c++, %s); the line is printed at the top.

Several files make one program: a folder named after a program (pgcd/)
is compiled whole, its sources that match no program by their own names
with the one that does; a source with no main() that matches no program
(echange.c) is compiled with each program beside it whose source includes
its header (#include "echange.h"). Archives in a student's folder (.zip,
.tar.gz, .tgz, .tar; .rar and .7z with bsdtar) are opened under the same
rules as a class's; every file not used is named on the student's row.

The kinds of cases: "as described" (what the exercise fixes, byte for
byte) is the only kind counted in a score and in the exit status, and the
only kind run unless --beyond is given; "left to the implementer" (values
the exercise leaves open), "mended" (where this course's own versions mend
plain 32-bit C) and "streams" (pipes, slow peers, interruptions) are then
shown after the counted ones, never as failures.

The mark: a course file (--course FILE, TOML) names each assignment's
programs, their weights and the mark's scale (20 by default); --assignment
NAME grades one. Each program counts for its weight times the share of its
counted cases passed. With neither a list of programs nor an assignment,
the programs that no student handed in leave the columns and the totals,
with a line saying so.

Limits of each run: %d s of processor time for a case as described, %d s
for the others and half a second for a run that must end at once, its
output or input failing ("still computing"); %d s idle with no byte moved
and no processor used, or at once when it reads an empty pipe while a
prompt is awaited ("waiting"); %d MiB of output ("too much output"). A
verdict never depends on how loaded the machine is.
The cases that stream more than 4 GiB are left out unless --long is given.
The whole run stops at its deadline. ^C or SIGTERM stops it early: the
report so far is still printed, the cases not run counted as not passed.

Confinement: with bubblewrap installed, each program runs in its own
namespaces, with no network, a read-only view of the system, nothing of
your files and at most %d processes at once, and so does the compiler.
Without bubblewrap, as root, each run is a user of its own from a reserved
range; with neither, no program is run unless --unconfined is given. The
report's first lines say which confinement was used.

Exit status: 0 when every counted case of every student passed, 1 when one
did not, 2 when PATH or an option cannot be used, 130 or 143 when stopped.
""")
DESCRIPTION_VALUES = (archive.SIZE_LIMIT >> 20, " ".join(compiler.C_FLAGS), " ".join(compiler.CXX_FLAGS),
                      running.CPU_LIMIT, running.CPU_LIMIT_BEYOND, running.GRACE, running.OUTPUT_CAP >> 20,
                      confine.Limits.processes)

EPILOG = N_("""\
A class, from its archive:
  ./grade tp3.zip --report tp3-report
      prints the table student x program and the verdict, and writes
      tp3-report/index.html (the class), one page per student to hand back,
      tp3-report/gradebook.csv for a spreadsheet, and for the learning
      platform the grading worksheets to import (worksheet-fr.csv,
      worksheet-en.csv: by the language of its interface) and feedback.zip,
      the students' pages as its "upload feedback files" takes them.
  ./grade tp3.zip --course course.toml --assignment tp3 --report tp3-report
      grades the assignment's programs only, marked as the course says.
  ./grade tp3/alice pgcd tri
      grades two programs of one student, each difference on the terminal.
""")


# The name the grader is called by: ./grade in the source tree, the
# installed command's own name otherwise (main's command).
COMMAND = "./grade"


def say(text: str) -> None:
    print(COMMAND + ": " + text, file=sys.stderr, flush=True)


def parse(argv: list[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(prog=COMMAND, description=_(DESCRIPTION) % DESCRIPTION_VALUES,
                                     epilog=_(EPILOG).replace("./grade ", COMMAND + " "),
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("path", metavar="PATH", nargs="?", help=_("a student's folder, a class's, or its archive"))
    parser.add_argument("programs", metavar="PROGRAM", nargs="*", help=_("only these programs (all by default)"))
    parser.add_argument("--report", metavar="DIR", help=_("write the pages, gradebook.csv and results.json into DIR"))
    parser.add_argument("--json", metavar="FILE", help=_("write a summary per student and program, and the cases"))
    parser.add_argument("--junit", metavar="FILE", help=_("write the cases as JUnit XML, a suite per student and program"))
    parser.add_argument("--cc", metavar="CC", help=_("the C compiler (default: CC, else cc)"))
    parser.add_argument("--cflags", metavar="FLAGS", help=_('the C flags (default: "%(flags)s")') % {"flags": " ".join(compiler.C_FLAGS)})
    parser.add_argument("--course", metavar="FILE",
                        help=_("the course file (TOML): its assignments' programs, weights and scale (default: "
                               "%(file)s here, when --assignment is given)") % {"file": COURSE_FILE})
    parser.add_argument("--assignment", metavar="NAME", help=_("grade this assignment of the course file"))
    parser.add_argument("--beyond", action="store_true",
                        help=_("also run the cases beyond the exercise (never counted), shown after the counted ones"))
    parser.add_argument("--csv", choices=("comma", "excel"), default="comma",
                        help=_("gradebook.csv separated by commas (default), or by semicolons with decimal commas "
                               "and a byte-order mark, as a French spreadsheet opens it (excel)"))
    parser.add_argument("--long", action="store_true", help=_("also run the cases that stream more than 4 GiB"))
    parser.add_argument("--jobs", type=int, metavar="N", default=2 * (os.cpu_count() or 1),
                        help=_("cases run at once (default: twice the processors, %(default)s: many cases wait "
                               "more than they compute)"))
    parser.add_argument("--deadline", type=int, metavar="SECONDS", default=DEADLINE,
                        help=_("stop the whole run after this long (default: %(default)s)"))
    parser.add_argument("--archive-limit", type=int, metavar="MIB", default=archive.SIZE_LIMIT >> 20,
                        help=_("refuse an archive whose files add up to more (default: %(default)s MiB)"))
    parser.add_argument("--build", metavar="DIR", help=_("use this build tree of the suite as it is, without building"))
    parser.add_argument("--unconfined", action="store_true",
                        help=_("where neither bubblewrap nor root can confine the programs, run them anyway, as you"))
    parser.add_argument("--render", metavar="DIR", help=_("render a report folder again from its results.json, and stop"))
    parser.add_argument("--lang", choices=i18n.LANGUAGES,
                        help=_("the language of the pages and of all that is said (default: the locale's, else "
                               "French)"))
    shard.add_arguments(parser)
    # parse_intermixed_args keeps the usage for its errors by cutting the
    # length of the English "usage: " from it, whatever the language.
    parser.usage = parser.format_usage()[len(_("usage: ")):]
    args = parser.parse_intermixed_args(argv)
    if args.render is None and args.path is None and args.merge is None:
        parser.error(_("PATH is missing"))
    if args.jobs < 1 or args.deadline < 1 or args.archive_limit < 1:
        parser.error(_("--jobs, --deadline and --archive-limit take a positive number"))
    return args


class Outputs:
    """The files asked for, opened (or checked) before anything runs."""

    def __init__(self, args: argparse.Namespace) -> None:
        self.json = self.junit = None
        self.report = None
        if args.json:
            self.json = open(args.json, "w", encoding="utf-8")
        if args.junit:
            self.junit = open(args.junit, "wb")
        if args.report:
            os.makedirs(args.report, exist_ok=True)
            probe = tempfile.NamedTemporaryFile(dir=args.report, prefix=".grade-", delete=True)
            probe.close()
            self.report = args.report

    def close(self) -> None:
        for file in (self.json, self.junit):
            if file is not None:
                file.close()


def main(argv: Optional[list[str]] = None, command: str = "./grade") -> int:
    global COMMAND
    COMMAND = command
    argv = sys.argv[1:] if argv is None else argv
    i18n.set_language(i18n.language_in_arguments(argv))
    i18n.translate_argparse()
    args = parse(argv)
    if args.render:
        try:
            written = report.render_folder(args.render)
        except (OSError, ValueError, KeyError) as error:
            say(_("cannot render %(folder)s again: %(error)s") % {"folder": args.render, "error": error})
            return 2
        say(ngettext("%(count)d file rendered again in %(folder)s", "%(count)d files rendered again in %(folder)s", len(written)) % {"count": len(written), "folder": args.render})
        return 0
    if args.merge:
        return shard.run_merge(args, say)
    if not os.path.exists(args.path):
        say(_("no folder or archive %(path)s") % {"path": args.path})
        return 2
    if not os.path.isdir(args.path) and not archive.is_archive(args.path):
        say(_("%(path)s is neither a folder nor an archive (.zip, .tar.gz, .tgz, .tar)") % {"path": args.path})
        return 2
    build = os.path.abspath(args.build) if args.build else manifest.DEFAULT_BUILD
    # The program names, checked before anything is built when the build
    # tree already lists them.
    if os.path.exists(os.path.join(build, "programs.json")):
        code = _check_programs(build, args.programs)
        if code:
            return code
    try:
        outputs = Outputs(args)
    except OSError as error:
        say(_("cannot write %(file)s: %(error)s") % {"file": error.filename, "error": error.strerror})
        return 2
    try:
        return _grade(args, build, outputs)
    finally:
        outputs.close()


def _check_programs(build: str, chosen: list[str]) -> int:
    try:
        names = [p.name for p in manifest.read_programs(build)]
    except manifest.ManifestError as error:
        say(str(error))
        return 2
    unknown = [p for p in chosen if p not in names]
    if unknown:
        say(_("no program named %(names)s (the programs: %(programs)s)") % {"names": ", ".join(unknown), "programs": " ".join(names)})
        return 2
    return 0


def _grade(args: argparse.Namespace, build: str, outputs: Outputs) -> int:
    started = time.monotonic()
    stop = running.Stop()
    scratch = confine.scratch_folder()
    sessions = _Holder()
    stopped_by: dict[str, int] = {}

    def on_signal(number: int, _frame: Any) -> None:
        stopped_by.setdefault("signal", number)
        stop.set(_("stopped by ^C") if number == signal.SIGINT else _("stopped by %(signal)s") % {"signal": signal.Signals(number).name})
        sessions.kill_all()

    previous = {s: signal.signal(s, on_signal) for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)}
    try:
        code = _grade_in(args, build, outputs, scratch, stop, sessions, started)
    finally:
        sessions.kill_all()
        sessions.close()
        shutil.rmtree(scratch, ignore_errors=True)
        for number, handler in previous.items():
            signal.signal(number, handler)
    if "signal" in stopped_by:
        return 128 + stopped_by["signal"]
    return code


def _grade_in(args, build, outputs, scratch, stop, sessions, started) -> int:
    """The run as a pipeline of stages, each a function of the module that
    owns its concern: gather (submissions), compile (compiler), plan and run
    (running), assemble (scoring), write (terminal, exports, report)."""
    # The confinement is found and its launcher put in place meanwhile: it
    # waits on probes of the system, the rest on the build's check.
    confining = _Background(lambda: _confine(args, scratch))
    try:
        setting = _setting(args, build)
        gathered = setting if isinstance(setting, int) else _gather(args, suite=setting[0], scratch=scratch)
    except BaseException:
        confining.drop()
        raise
    if isinstance(gathered, int):
        confining.drop()
        return gathered
    suite, chosen, assignment = setting
    found, single, notes = gathered.submissions, gathered.single, gathered.notes
    names = [p.name for p in chosen]
    if not args.programs and assignment is None:
        # Programs that no student handed in leave the columns and totals.
        kept = submissions_handed_in(found, names)
        left = [n for n in names if n not in kept]
        if left and kept:
            notes.append(_("handed in by nobody, left out of the columns and the totals: %(programs)s") % {"programs": ", ".join(left)})
            chosen = [p for p in chosen if p.name in kept]
            names = kept

    try:
        conf, jail = confining.result()
    except confine.Refused as error:
        say(str(error))
        return 2
    except (ValueError, RuntimeError, OSError) as error:
        say(_("cannot confine the programs: %(error)s") % {"error": error})
        return 2
    sessions.jail = jail
    sessions.sessions = confine.Sessions(jail)
    limits = getattr(jail, "limits", None)
    compilers = {"c": compiler.choose(args.cc, args.cflags, "c"), "c++": compiler.choose(None, None, "c++")}
    languages = sorted({e.language for s in found for p, e in s.entries.items()
                        if e.language != "executable" and p in names})
    for language in languages:
        problem = compiler.check(compilers[language])
        if problem:
            say(problem)
            return 2
    results = Results(programs=chosen, cases=[], students=[], single=single,
                      confinement=conf.summary + ("; " + conf.totals if conf.totals else ""),
                      compiler=[compilers[l].line("C" if l == "c" else "C++") for l in languages],
                      limits={"cpu": getattr(limits, "cpu_seconds", running.CPU_LIMIT),
                              "cpu_beyond": running.CPU_LIMIT_BEYOND,
                              "output_cap": getattr(limits, "output_bytes", running.OUTPUT_CAP)},
                      notes=notes, csv=args.csv,
                      # The time of grading, only where the platform's worksheet needs it: the rest
                      # of the records are the same from run to run.
                      graded_at=_graded_at() if any(s.platform_id for s in found) else "")
    if assignment is not None:
        results.assignment, results.scale, results.weights = assignment.name, assignment.scale, assignment.weights
    results.cases = [c for c in suite.cases if c.program in names and (args.long or not c.long)
                     and (args.beyond or c.counted)]
    if args.shard:
        try:
            found = shard.take(args.shard, found, single, args.report)
        except shard.ShardError as error:
            say(str(error))
            return 2
    progress = terminal.Progress()
    deadline = started + args.deadline

    def tick(text: str) -> None:
        if time.monotonic() > deadline and not stop:
            stop.set(_("the deadline of %(seconds)d s passed") % {"seconds": args.deadline})
            sessions.kill_all()
        progress.show("%s (%s)" % (text, terminal.duration(time.monotonic() - started)))

    plan = running.Plan(results.cases, names, suite.build, scratch, jail, sessions, stop)
    compiling, ready = compiler.compile_jobs(found, names, compilers, scratch, stop, sessions, jail, plan.rank)
    compiled, outcomes = running.run_stages(compiling, ready, plan, args.jobs, stop, tick, sessions, suite.build)
    progress.clear()
    if stop:
        results.interrupted = stop.reason
    seconds = scoring.assemble(results, found, names, compiled, outcomes, stop.reason if stop else "")
    return _write(results, outputs, seconds, time.monotonic() - started, args)


def submissions_handed_in(found, names):
    return scoring.handed_in(found, names)


def _setting(args, build):
    """The suite, the programs to grade and the assignment, or an exit
    status when they cannot be had."""
    if not args.build:
        try:
            manifest.build(say)
        except manifest.ManifestError as error:
            say(str(error))
            return 2
    manifest.hold(build)
    try:
        suite = manifest.read(build)
    except manifest.ManifestError as error:
        say(str(error))
        return 2
    unknown = [p for p in args.programs if p not in suite.names()]
    if unknown:
        say(_("no program named %(names)s (the programs: %(programs)s)") % {"names": ", ".join(unknown), "programs": " ".join(suite.names())})
        return 2
    assignment = None
    course_file = args.course or (COURSE_FILE if args.assignment and os.path.isfile(COURSE_FILE) else None)
    if args.assignment and not course_file:
        say(_("--assignment %(name)s: no course file (--course FILE, or %(file)s here)") % {"name": args.assignment, "file": COURSE_FILE})
        return 2
    if course_file:
        try:
            assignment = course.choose(course.read(course_file, suite.names()), args.assignment, course_file)
        except course.CourseError as error:
            say(str(error))
            return 2
    wanted = args.programs or (assignment.programs if assignment else [])
    chosen = [p for p in suite.programs if not wanted or p.name in wanted]
    if assignment is not None and not args.programs:
        chosen.sort(key=lambda p: assignment.programs.index(p.name))
    return suite, chosen, assignment


def _gather(args, suite, scratch):
    """The gather stage: PATH's students and their files, an archive opened
    first into the scratch folder."""
    path = os.path.abspath(args.path)
    notes: list[str] = []
    opened = os.path.join(scratch, "opened")
    os.makedirs(opened)
    if archive.is_archive(path):
        folder = os.path.join(scratch, "class")
        os.mkdir(folder)
        try:
            extracted = archive.extract(path, folder, size_limit=args.archive_limit << 20,
                                        is_student=lambda f: submissions.looks_like_student(f, suite.names()))
        except archive.ArchiveRefused as error:
            say(_("%(path)s: %(message)s") % {"path": plain(args.path), "message": error})
            return 2
        for line in extracted.refused:
            say(_("%(path)s: %(message)s") % {"path": plain(args.path), "message": plain(line)})
        notes.extend(extracted.refused)
        path = _descend(folder)
    guarded = [os.path.realpath(p) for p in {os.path.join(manifest.ROOT, "build"), suite.build}]
    # Matched against every program, so that a file of a program left out
    # is not listed as unmatched.
    gathered = submissions.gather(path, suite.names(), guarded, opened, args.archive_limit << 20)
    if not gathered.submissions:
        say(_("%(path)s holds no student's folder and none of the programs") % {"path": plain(args.path)})
        return 2
    if gathered.single:
        gathered.submissions[0].notes[:0] = notes
    else:
        gathered.notes[:0] = notes
    return gathered


def _graded_at() -> str:
    """When the grades were made, in UTC; SOURCE_DATE_EPOCH, where it is
    set, for files that must come out the same from run to run."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    when = int(epoch) if epoch.isdigit() else int(time.time())
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(when))


def _write(results, outputs, seconds, elapsed, args) -> int:
    """The write stage: the terminal's report, then the files asked for."""
    width = shutil.get_terminal_size((120, 24)).columns if sys.stdout.isatty() else 120
    terminal.report(results, elapsed, sys.stdout, width)
    sys.stdout.flush()
    if outputs.json is not None:
        write_json(outputs.json, results, seconds, elapsed)
    if outputs.junit is not None:
        write_junit(outputs.junit, results, seconds)
    if outputs.report is not None:
        report.write_folder(outputs.report, results)
        say((_("report written in %(folder)s (index.html, a page per student, gradebook.csv, the platform's "
               "worksheets and feedback.zip)") if exports.on_platform(results) else _(
            "report written in %(folder)s (index.html, a page per student, gradebook.csv)")) % {"folder": outputs.report})
    return 0 if everything_passed(results) else 1


def _confine(args, scratch: str):
    """The confinement this machine offers, and its launcher in place."""
    conf = confine.detect(unconfined=args.unconfined)
    return conf, _prepare(conf, scratch)


class _Background:
    """A function's call in a thread of its own: result() waits for its
    value (or raises what it raised); drop() waits for it too and closes
    the jail it made, when it is not to be used."""

    def __init__(self, function) -> None:
        self._value = self._error = None
        self._thread = threading.Thread(target=self._call, args=(function,), daemon=True)
        self._thread.start()

    def _call(self, function) -> None:
        try:
            self._value = function()
        except BaseException as error:  # raised again by result()
            self._error = error

    def result(self):
        self._thread.join()
        if self._error is not None:
            raise self._error
        return self._value

    def drop(self) -> None:
        self._thread.join()
        if self._value is not None:
            self._value[1].close()


def _prepare(conf, scratch: str):
    """The jail, with the grader's limits where the confinement takes them:
    the largest output a described case keeps is some 18 MB (suite_u's
    longest table), so the cap stays well above it."""
    chosen = getattr(confine, "Limits", None)
    if chosen is not None:
        try:
            return confine.prepare(conf, scratch, chosen(cpu_seconds=running.CPU_LIMIT,
                                                          output_bytes=running.OUTPUT_CAP))
        except TypeError:
            pass
    return confine.prepare(conf, scratch)


class _Holder:
    """The sessions of the run, once the confinement is known; what a
    signal handler may call at any time."""

    def __init__(self) -> None:
        self.sessions = None
        self.jail = None

    def kill_all(self) -> None:
        if self.sessions is not None:
            self.sessions.kill_all()

    def close(self) -> None:
        if self.jail is not None:
            self.jail.close()


def _descend(folder: str) -> str:
    """Past the folders that hold only one folder (an archive's top folder)."""
    while True:
        entries = [e for e in os.listdir(folder) if e not in submissions.JUNK_FOLDERS and not e.startswith(".")]
        if len(entries) == 1 and os.path.isdir(os.path.join(folder, entries[0])) \
                and not os.path.islink(os.path.join(folder, entries[0])):
            folder = os.path.join(folder, entries[0])
        else:
            return folder

"""Confinement of the students' programs and of the compiler.

Every program, and every compile, runs under the launcher built from jail.c
(PROGRAMS_LAUNCHER), which reads its settings from the file named by
GRADE_JAIL: one recipe makes the box for both. Three kinds:

    bubblewrap  namespaces of its own: its processes only, no network, the
                system's libraries read-only, its own folder read-only, an
                empty /tmp and a run folder of bounded size, nothing of the
                teacher's files;
    user        as root without bubblewrap: each run takes a user of its own
                from a reserved range, so that it can signal, look into or
                count against no other run; its processes are all killed
                once it ends; an empty /tmp, /var/tmp and /dev/shm, and no
                network, where the system lets root make namespaces;
    none        limits only: the programs run as the teacher. Never chosen
                on its own: detect() refuses, unless asked for it
                (--unconfined).

In every kind the launcher clears the environment, lowers the limits, gives
the program a session of its own and kills whatever it leaves running.
Sessions keeps the process groups of the test executables that the grader
starts, so that they can all be killed at once; it also adopts the orphans
that got away from a launcher that was killed, and kills them.
"""

from __future__ import annotations

import concurrent.futures
import ctypes
import fcntl
import hashlib
import os
import pwd
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
from dataclasses import dataclass, field

from .i18n import N_, _

KINDS = ("bubblewrap", "user", "none")
# Names a kind to use instead of the one found (for a test, or to compare).
FORCE_VARIABLE = "GRADE_CONFINEMENT"
# Names the bubblewrap to use instead of the one found in PATH; empty: none
# (as on a machine without it).
BWRAP_VARIABLE = "GRADE_BWRAP"
# The reserved users, FIRST-LAST, that the user kind takes one of per run.
USERS_VARIABLE = "GRADE_USERS"
USERS = (60000, 60999)
# Carried by the test executables and, outside the sandbox, by the programs:
# how a process that left every group is still recognised as the grader's.
MARK = "GRADE_SESSION"
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "jail.c")
REFUSED = N_("cannot confine the students' programs here (no bubblewrap that can make a sandbox, and not root): "
             "nothing is run; --unconfined runs them as you, with your files")
UNCONFINED = N_("not confined (--unconfined): the programs run as you, with your files")


# What the launcher says when it cannot start a program (on the program's
# standard error, "jail: " then the line), by its words in jail.c, each
# with the same said for a reader in the reader's language: a run's
# standard error and a compiler's messages are shown with these lines
# said so (launcher_words).
LAUNCHER_LINES = {
    "GRADE_JAIL names no settings": N_("the launcher: GRADE_JAIL names no settings"),
    "a folder name too long: %s": N_("the launcher: a folder name too long: %(path)s"),
    "cannot become user %lld: %s": N_("the launcher: cannot become user %(user)s: %(error)s"),
    "cannot bound the cgroup %s: %s": N_("the launcher: cannot bound the cgroup %(path)s: %(error)s"),
    "cannot enter %s: %s": N_("the launcher: cannot enter %(path)s: %(error)s"),
    "cannot enter the cgroup %s: %s": N_("the launcher: cannot enter the cgroup %(path)s: %(error)s"),
    "cannot find the launcher itself: %s": N_("the launcher: cannot find itself: %(error)s"),
    "cannot give %s to user %lld: %s": N_("the launcher: cannot give %(path)s to user %(user)s: %(error)s"),
    "cannot hold the cgroup %s: %s": N_("the launcher: cannot hold the cgroup %(path)s: %(error)s"),
    "cannot make %s: %s": N_("the launcher: cannot make %(path)s: %(error)s"),
    "cannot make a cgroup in %s: %s": N_("the launcher: cannot make a cgroup in %(path)s: %(error)s"),
    "cannot make a folder in %s: %s": N_("the launcher: cannot make a folder in %(path)s: %(error)s"),
    "cannot read %s: %s": N_("the launcher: cannot read %(path)s: %(error)s"),
    "cannot remove the cgroup %s: %s": N_("the launcher: cannot remove the cgroup %(path)s: %(error)s"),
    "cannot run %s: %s": N_("the launcher: cannot run %(path)s: %(error)s"),
    "cannot start %s: %s": N_("the launcher: cannot start %(path)s: %(error)s"),
    "cannot tell the launcher: %s": N_("the launcher: its helper in the sandbox cannot tell it how the run "
                                       "ended: %(error)s"),
    "cannot use the users' locks in %s": N_("the launcher: cannot use the users' locks in %(path)s"),
    "every user from %lld to %lld is taken": N_("the launcher: every user from %(first)s to %(last)s is taken"),
    "fork: %s": N_("the launcher: cannot start a process: %(error)s"),
    'no confinement named "%s"': N_('the launcher: no confinement named "%(name)s"'),
    "no range of users to run as": N_("the launcher: no range of users to run as"),
    "out of memory": N_("the launcher: out of memory"),
    "pipe: %s": N_("the launcher: cannot make a pipe: %(error)s"),
    "the inner launcher needs its settings": N_("the launcher: its helper in the sandbox was given no settings"),
    "usage: jail --sweep LOCKS FIRST COUNT": N_("the launcher: started without its arguments (--sweep)"),
    "usage: jail --tether PID COMMAND [ARGUMENT...]": N_("the launcher: started without its arguments (--tether)"),
    "usage: jail PROGRAM [ARGUMENT...]": N_("the launcher: started without a program"),
}


def _launcher_pattern(words: str, said: str):
    """A line of the launcher's, as a pattern whose groups are named as the
    placeholders of what is said instead, in their order."""
    names = re.findall(r"%\((\w+)\)s", said)
    parts = re.split(r"(%lld|%s)", words)
    pattern, taken = "", 0
    for part in parts:
        if part in ("%s", "%lld"):
            pattern += "(?P<%s>%s)" % (names[taken], ".+?" if part == "%s" else "-?[0-9]+")
            taken += 1
        else:
            pattern += re.escape(part)
    return re.compile("jail: " + pattern + r"\Z")


_LAUNCHER_PATTERNS = [(_launcher_pattern(words, said), said) for words, said in LAUNCHER_LINES.items()]


def launcher_words(text: str, as_bytes: bool = False) -> str:
    """text (a compiler's messages; with as_bytes, a run's standard error
    kept as one code point per byte) with each line that the launcher
    wrote said in the reader's language; the rest as it is."""
    if "jail: " not in text:
        return text
    lines = text.split("\n")
    for at, line in enumerate(lines):
        if line.startswith("jail: "):
            for pattern, said in _LAUNCHER_PATTERNS:
                found = pattern.match(line)
                if found:
                    values = found.groupdict()
                    if as_bytes:
                        values = {k: v.encode("latin-1").decode("utf-8", "replace") for k, v in values.items()}
                    lines[at] = _(said) % values
                    if as_bytes:
                        lines[at] = lines[at].encode("utf-8").decode("latin-1")
                    break
    return "\n".join(lines)


class Refused(ValueError):
    """No confinement here, and none was waived."""


@dataclass(frozen=True)
class Limits:
    """What one program may use. cpu_seconds and output_bytes are the
    runner's (PROGRAMS_CPU_LIMIT over the program's processes together,
    PROGRAMS_OUTPUT_CAP over stdout and stderr); the others are resource
    limits of each of its processes, but processes, which bounds how many
    a run may have at once (with bubblewrap, in the run's own user
    namespace; as a reserved user, that user's own). Memory is bounded per
    process, so a run's whole is memory_bytes times processes: both stay
    small. Where the grader may make cgroups, run_memory_bytes and
    run_processes bound a run as a whole besides (its launcher and
    bubblewrap's own processes counted). tmp_bytes bounds the run's /tmp
    and its folder each."""

    cpu_seconds: int = 10
    memory_bytes: int = 512 << 20
    file_bytes: int = 64 << 20
    open_files: int = 64
    tmp_bytes: int = 64 << 20
    output_bytes: int = 64 << 20
    processes: int = 8
    run_memory_bytes: int = 1 << 30
    run_processes: int = 12

    def total_memory(self) -> int:
        return self.memory_bytes * self.processes


# A compile: gcc's driver, cc1, as, collect2 and ld, one at a time or two;
# cc1 on a large source needs a few hundred MiB.
COMPILE_LIMITS = Limits(cpu_seconds=30, memory_bytes=1 << 30, file_bytes=64 << 20, open_files=64,
                        tmp_bytes=128 << 20, output_bytes=1 << 20, processes=8,
                        run_memory_bytes=2 << 30)


@dataclass(frozen=True)
class Confinement:
    kind: str
    summary: str
    bwrap: str = ""
    uid: int = -1
    gid: int = -1
    # Bubblewrap older than 0.8 cannot bound the size of a tmpfs.
    sized_tmp: bool = False
    # The reserved users (kind user): the first, how many, their locks.
    users: tuple[int, int] = (0, 0)
    locks: str = ""
    # How a run's totals are bounded, for the report.
    totals: str = ""
    # The cgroups under which each run gets its own: (("cgroup2", folder),)
    # or (("cgroup_memory", folder), ("cgroup_pids", folder)); none: ().
    cgroups: tuple[tuple[str, str], ...] = ()


def _unprivileged() -> tuple[int, int]:
    try:
        entry = pwd.getpwnam("nobody")
        return entry.pw_uid, entry.pw_gid
    except KeyError:
        return 65534, 65534


def _bubblewrap_works(bwrap: str, user: tuple[int, int] | None = None) -> bool:
    """Whether bubblewrap can make the sandbox the launcher asks for here (a
    container may forbid namespaces), started by this process or, given,
    by the user (uid, gid)."""
    probe = [bwrap, "--unshare-all", "--unshare-user", "--uid", "65534", "--gid", "65534", "--cap-drop", "ALL",
             "--die-with-parent", "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp",
             "--", "/bin/sh", "-c", "exit 0"]
    as_user = dict(user=user[0], group=user[1], extra_groups=[]) if user else {}
    try:
        done = subprocess.run(probe, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=20, cwd="/", **as_user)
    except (OSError, subprocess.SubprocessError):
        return False
    return done.returncode == 0


def _bubblewrap_version(bwrap: str) -> tuple[str, bool]:
    try:
        version = subprocess.run([bwrap, "--version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 text=True, timeout=10).stdout.split()
        helped = subprocess.run([bwrap, "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True, timeout=10).stdout
    except (OSError, subprocess.SubprocessError):
        return "", False
    return (version[-1] if version else ""), "--size" in helped


def find_bubblewrap() -> str:
    """The bubblewrap to use: GRADE_BWRAP when set (empty: none), else the
    one in PATH."""
    if BWRAP_VARIABLE in os.environ:
        given = os.environ[BWRAP_VARIABLE]
        return (shutil.which(given) or "") if given else ""
    return shutil.which("bwrap") or ""


def reserved_users() -> tuple[int, int]:
    """(first, count) of the reserved users, from GRADE_USERS or the
    default range; none of them may be a user of this machine."""
    first, last = USERS
    given = os.environ.get(USERS_VARIABLE, "")
    if given:
        try:
            first, last = (int(part) for part in given.split("-"))
        except ValueError:
            raise ValueError(_("%(variable)s=%(value)r is no range FIRST-LAST") % {"variable": USERS_VARIABLE, "value": given}) from None
    if not 0 < first <= last < 1 << 31:
        raise ValueError(_("no range of users %(first)d-%(last)d") % {"first": first, "last": last})
    known = [p.pw_name for p in pwd.getpwall() if first <= p.pw_uid <= last]
    if known:
        raise ValueError(_("the users %(first)d to %(last)d, reserved for the programs, include %(names)s") % {
            "first": first, "last": last, "names": ", ".join(known[:3])})
    return first, last - first + 1


def _user_locks() -> str:
    """The folder of the reserved users' locks, root's alone, shared by
    every grader of the machine."""
    for parent in ("/run", tempfile.gettempdir()):
        path = os.path.join(parent, "grade-users")
        try:
            os.mkdir(path, 0o700)
        except FileExistsError:
            pass
        except OSError:
            continue
        info = os.lstat(path)
        if stat.S_ISDIR(info.st_mode) and info.st_uid == 0 and not info.st_mode & 0o022:
            return path
    raise ValueError(_("no folder for the reserved users' locks"))


def _namespaces_for_root() -> bool:
    """Whether root may make the mount and network namespaces that give a
    run of a reserved user its own /tmp and no network (a container without
    CAP_SYS_ADMIN may not)."""
    try:
        return subprocess.run(["unshare", "--mount", "--net", "true"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20).returncode == 0
    except (OSError, subprocess.SubprocessError):
        return False


def _own_cgroups(mountinfo: str, membership: str) -> dict[str, str]:
    """The folders of this process's own cgroups, from the texts of
    /proc/self/mountinfo and /proc/self/cgroup: "cgroup2" for the unified
    hierarchy, else each v1 controller's name ("memory", "pids")."""
    own = {}
    for line in membership.splitlines():
        parts = line.split(":", 2)
        if len(parts) == 3:
            for name in (parts[1].split(",") if parts[1] else ["cgroup2"]):
                own[name] = parts[2]
    found = {}
    for line in mountinfo.splitlines():
        before, _, after = line.partition(" - ")
        fields, kinds = before.split(), after.split()
        if len(fields) < 5 or len(kinds) < 3:
            continue
        root, point = fields[3], fields[4].replace("\\040", " ")
        if kinds[0] == "cgroup2":
            names = ["cgroup2"]
        elif kinds[0] == "cgroup":
            names = [o for o in kinds[2].split(",") if o in ("memory", "pids")]
        else:
            continue
        for name in names:
            path = own.get(name)
            # A mount of only part of the hierarchy shows what lies below its root.
            if path is None or name in found or not (path + "/").startswith(root.rstrip("/") + "/"):
                continue
            found[name] = os.path.normpath(point + "/" + path[len(root.rstrip("/")):])
    return found


def _probe_name() -> str:
    """A cgroup of a probe's: not named as a run's (jail-...), which a sweep
    removes when its lock is free, and one of its own even where graders in
    other PID namespaces probe at once."""
    return "grade-probe-" + os.urandom(8).hex()


def _can_make_under(folder: str) -> bool:
    probe = os.path.join(folder, _probe_name())
    try:
        os.mkdir(probe)
        os.rmdir(probe)
        return True
    except OSError:
        return False


def _charges(cgroups: tuple[tuple[str, str], ...]) -> bool:
    """Whether the memory controller of cgroups counts what a process in a
    cgroup of its own there touches (32 MiB): some kernels keep the v1
    files but count nothing."""
    kind, parent = cgroups[0]
    probe = os.path.join(parent, _probe_name())
    try:
        os.mkdir(probe)
    except OSError:
        return False
    try:
        procs = os.path.join(probe, "cgroup.procs")
        subprocess.run([sys.executable, "-S", "-c", "b = b'x' * (32 << 20)"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30,
                       preexec_fn=lambda: open(procs, "w").write(str(os.getpid())))
        name = "memory.peak" if kind == "cgroup2" else "memory.max_usage_in_bytes"
        try:
            with open(os.path.join(probe, name), encoding="utf-8") as file:
                return int(file.read().split()[0]) >= 16 << 20
        except FileNotFoundError:
            return kind == "cgroup2"  # older kernels keep no peak
    except (OSError, ValueError, subprocess.SubprocessError):
        return False
    finally:
        try:
            os.rmdir(probe)
        except OSError:
            pass


def find_cgroups() -> tuple[tuple[str, str], ...]:
    """Where each run may get cgroups of its own that bound its memory and
    processes (see usable_cgroups), once the memory controller is seen to
    count; () otherwise."""
    found = usable_cgroups()
    return found if found and _charges(found) else ()


def usable_cgroups() -> tuple[tuple[str, str], ...]:
    """Where each run may make cgroups of its own, under the grader's own:
    cgroup2 where its memory and pids controllers can be given to the
    folders below, else the v1 memory and pids hierarchies; () where
    neither (not root, say)."""
    if os.geteuid() != 0:
        return ()
    try:
        with open("/proc/self/mountinfo", encoding="utf-8", errors="replace") as file:
            mountinfo = file.read()
        with open("/proc/self/cgroup", encoding="utf-8", errors="replace") as file:
            membership = file.read()
    except OSError:
        return ()
    own = _own_cgroups(mountinfo, membership)
    unified = own.get("cgroup2")
    if unified:
        try:
            with open(os.path.join(unified, "cgroup.controllers"), encoding="utf-8") as file:
                available = file.read().split()
            if "memory" in available and "pids" in available:
                with open(os.path.join(unified, "cgroup.subtree_control"), "w", encoding="utf-8") as file:
                    file.write("+memory +pids")
                if _can_make_under(unified):
                    return (("cgroup2", unified),)
        except OSError:
            pass
    if "memory" in own and "pids" in own and all(_can_make_under(own[n]) for n in ("memory", "pids")):
        return (("cgroup_memory", own["memory"]), ("cgroup_pids", own["pids"]))
    return ()


def totals(cgroups: tuple[tuple[str, str], ...] = ()) -> str:
    """How a run's totals of memory and processes are bounded."""
    if cgroups:
        return _("a run's memory bounded as a whole by its cgroup: %(mebibytes)d MiB, %(processes)d processes") % {
            "mebibytes": Limits.run_memory_bytes >> 20, "processes": Limits.run_processes}
    return _("a run's memory bounded as a whole: %(processes)d processes at most, %(mebibytes)d MiB each") % {
        "processes": Limits.processes, "mebibytes": Limits.memory_bytes >> 20}


def detect(force: str | None = None, unconfined: bool = False) -> Confinement:
    """The strongest confinement this machine offers, or the kind named by
    force (or by GRADE_CONFINEMENT), which must be one that works here.
    Where neither bubblewrap nor root can confine the programs, raises
    Refused, unless unconfined waives it."""
    wanted = force or os.environ.get(FORCE_VARIABLE) or ""
    if wanted and wanted not in KINDS:
        raise ValueError(_("no confinement named %(name)r (the kinds: %(kinds)s)") % {"name": wanted, "kinds": ", ".join(KINDS)})
    root = os.geteuid() == 0
    bwrap = find_bubblewrap()
    # The probes wait on processes of their own: made at once. Bubblewrap's
    # version and whether it runs as the unprivileged user are asked
    # whether or not it turns out to work.
    uid, gid = _unprivileged() if root else (-1, -1)
    try_bwrap = bool(bwrap) and wanted in ("", "bubblewrap")
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        probing = pool.submit(find_cgroups)
        working = pool.submit(_bubblewrap_works, bwrap) if try_bwrap else None
        telling = pool.submit(_bubblewrap_version, bwrap) if try_bwrap else None
        as_user = pool.submit(_bubblewrap_works, bwrap, (uid, gid)) if try_bwrap and root else None
        cgroups = probing.result()
        works = working is not None and working.result()
    if works:
        version, sized = telling.result()
        # Root's processes are never counted against a limit: root starts
        # bubblewrap as the unprivileged user, where the system lets it.
        counted = not root or as_user.result()
        return Confinement("bubblewrap", _("confined by bubblewrap%(version)s: no network, no other process, the "
                                           "system read-only, nothing but the program's own folder%(unbounded)s") % {
                               "version": " " + version if version else "",
                               "unbounded": "" if counted else " " + _("(the number of its processes unbounded: "
                                                                      "bubblewrap cannot run as an unprivileged user here)")},
                           bwrap=bwrap, sized_tmp=sized, uid=uid if counted else -1, gid=gid if counted else -1,
                           totals=totals(cgroups), cgroups=cgroups)
    if wanted == "bubblewrap":
        raise ValueError(_("bubblewrap is not installed or cannot make a sandbox here"))
    if wanted in ("", "user") and root:
        first, count = reserved_users()
        why = (_("asked for instead of bubblewrap") if wanted else
               _("bubblewrap is installed but cannot make a sandbox here") if bwrap else _("no bubblewrap"))
        if not _namespaces_for_root():
            why += "; " + _("no private /tmp nor network cut off: root may make no namespace here")
        return Confinement("user", _("confined as a user of its own for each run (%(first)d to %(last)d), out of "
                                     "reach of your files, your processes and the other runs' (%(why)s)") % {
                               "first": first, "last": first + count - 1, "why": why},
                           users=(first, count), locks=_user_locks(), totals=totals(cgroups), cgroups=cgroups)
    if wanted == "user":
        raise ValueError(_("running as another user needs root"))
    if not unconfined and wanted != "none":
        raise Refused(_(REFUSED))
    return Confinement("none", _(UNCONFINED) if unconfined else _("not confined: the programs run as you, with your files"),
                       totals=_("a run's memory bounded per process only"))


@dataclass
class Jail:
    confinement: Confinement
    limits: Limits
    launcher: str
    token: str = field(default_factory=lambda: "%d-%s" % (os.getpid(), os.urandom(6).hex()))
    _own_folder: str = ""
    _root: str = ""  # the scratch_root the jail was prepared in
    # The folders opened to the unprivileged user, and those whose whole way
    # up was found to let it through.
    _opened: set[str] = field(default_factory=set)
    _passable: set[str] = field(default_factory=set)
    # The environments made, by the folders they are for: the settings of a
    # student's programs are written once, whatever the number of cases.
    _environments: dict[tuple[str, str], dict[str, str]] = field(default_factory=dict)
    _lock: threading.Lock = field(default_factory=threading.Lock)

    def _reachable(self, *paths: str) -> bool:
        """Whether the unprivileged user that root starts bubblewrap as can
        reach paths: the folders within the jail's own root are opened to
        it (searched, not listed; a program executed, not read), and every
        folder above must let it through already. Each folder is looked at
        once in a jail's life."""
        for path in paths:
            if self._root and (path + os.sep).startswith(self._root + os.sep) and path not in self._opened:
                if os.path.isdir(path):
                    for entry in os.scandir(path):
                        # Another run's files come and go meanwhile (the
                        # settings written beside them, replaced in place).
                        try:
                            if entry.is_file(follow_symlinks=False) and entry.stat().st_mode & stat.S_IXUSR:
                                os.chmod(entry.path, entry.stat().st_mode | stat.S_IXOTH)
                        except FileNotFoundError:
                            continue
                above = path
                while (above + os.sep).startswith(self._root + os.sep) and above not in self._opened:
                    os.chmod(above, os.stat(above).st_mode | stat.S_IXOTH)
                    self._opened.add(above)
                    above = os.path.dirname(above)
            # Up to a folder whose whole way up is known to let it through.
            way = []
            above = os.path.dirname(path)
            while above != os.path.dirname(above) and above not in self._passable:
                if not os.stat(above).st_mode & stat.S_IXOTH:
                    return False
                way.append(above)
                above = os.path.dirname(above)
            self._passable.update(way)
        return True

    def settings(self, folder: str, scratch: str, limits: Limits, work: bool = False) -> str:
        """Writes the launcher's settings for the programs of folder (or,
        with work, for a compiler working in folder) into scratch, where
        each run gets a folder of its own, removed when it ends; their path.
        The settings lie out of the sandbox's sight."""
        folder = os.path.realpath(folder)
        scratch = os.path.realpath(scratch)
        os.makedirs(scratch, exist_ok=True)
        conf = self.confinement
        # Bubblewrap started by root as the unprivileged user, where that
        # user can reach the folders it binds; by root itself otherwise. A
        # reserved user must reach the run's folders too where root may
        # not make a mount namespace.
        reach = (folder, scratch, os.path.dirname(self.launcher))
        user = conf.kind == "none" or (conf.kind == "user" and self._reachable(*reach)) or (
            conf.uid >= 0 and self._reachable(*reach))
        settings = {
            "kind": conf.kind,
            "bwrap": conf.bwrap,
            "folder": folder,
            "work": int(work),
            "scratch": scratch,
            "uid": conf.uid if user and conf.kind == "bubblewrap" else -1,
            "gid": conf.gid if user and conf.kind == "bubblewrap" else -1,
            "uid_first": conf.users[0],
            "uid_count": conf.users[1],
            "uid_locks": conf.locks,
            # The runner stops the program's processes at cpu_seconds together;
            # each one's own limit is a backstop just beyond.
            "cpu": limits.cpu_seconds + 1,
            "memory": limits.memory_bytes,
            "file_size": limits.file_bytes,
            "open_files": limits.open_files,
            "processes": limits.processes,
            "tmp_size": limits.tmp_bytes if conf.kind == "user" or conf.sized_tmp else 0,
            "run_memory": limits.run_memory_bytes,
            "run_processes": limits.run_processes,
        }
        settings.update(conf.cgroups)
        if any("\n" in str(value) for value in settings.values()):
            raise ValueError(_("a folder whose name holds a new line: %(folder)r") % {"folder": folder})
        name = "jail-%s%s.conf" % ("work-" if work else "", hashlib.sha256(folder.encode()).hexdigest()[:16])
        path = os.path.join(scratch, name)
        with open(path + ".new", "w", encoding="utf-8") as file:
            file.write("".join("%s %s\n" % item for item in settings.items()))
        os.chmod(path + ".new", 0o644)
        os.replace(path + ".new", path)
        return path

    def environment(self, submission_dir: str, scratch_dir: str) -> dict[str, str]:
        """What the test executables need in their environment to run the
        programs of submission_dir confined, each run with a folder of its
        own in scratch_dir (made when the run starts, removed when it
        ends). The settings are written once for a pair of folders."""
        key = (submission_dir, scratch_dir)
        with self._lock:
            made = self._environments.get(key)
            # Written again where its folder was cleared meanwhile.
            if made is None or not os.path.isfile(made["GRADE_JAIL"]):
                made = self._environments[key] = {
                    "PROGRAMS_LAUNCHER": self.launcher,
                    "GRADE_JAIL": self.settings(submission_dir, scratch_dir, self.limits),
                    MARK: self.token,
                    "PROGRAMS_CPU_LIMIT": str(self.limits.cpu_seconds),
                    "PROGRAMS_OUTPUT_CAP": str(self.limits.output_bytes),
                }
        return dict(made)

    def tethered(self, command: list[str]) -> list[str]:
        """command, to be killed when this process (the thread that starts
        it) dies, however it dies."""
        return [self.launcher, "--tether", str(os.getpid())] + command

    def compile_command(self, command: list[str], folder: str, scratch_dir: str) -> tuple[list[str], dict[str, str]]:
        """A compiler's command and environment, run by the launcher as the
        programs are, with folder (the sources, where it writes) its own
        and its working folder: a source can name any file in an #include,
        and the compiler's messages, which quote it, go into the student's
        report. The compiler's own path is resolved here (the sandbox sees
        the system's folders, not the links that may lead there)."""
        found = shutil.which(command[0]) if command else None
        if not found:
            raise OSError(_("no compiler %(name)s") % {"name": command[0] if command else _("(empty)")})
        path = self.settings(folder, scratch_dir, COMPILE_LIMITS, work=True)
        return [self.launcher, os.path.realpath(found)] + command[1:], {"GRADE_JAIL": path, MARK: self.token}

    def close(self) -> None:
        """Removes the launcher when it was built outside scratch_root."""
        if self._own_folder:
            shutil.rmtree(self._own_folder, ignore_errors=True)
            self._own_folder = ""


def _compiler() -> str:
    for name in ("cc", "gcc", "clang"):
        found = shutil.which(name)
        if found:
            return found
    raise RuntimeError(_("no C compiler (cc) to build the launcher"))


# The launcher, once built, is kept in the user's cache under a name made
# from what it is built from (its source, the compiler, the C library), and
# copied into each grading's scratch folder: building it takes longer than
# most gradings of one student. CACHE_VARIABLE names another folder (empty:
# no cache, the launcher built every time).
CACHE_VARIABLE = "GRADE_CACHE"
CACHE_NAME = "console-exercises-grade"
LAUNCHER_FLAGS = ("-std=c11", "-O2", "-w")


def cache_folder() -> str:
    """The folder of the launchers built before: GRADE_CACHE when set, else
    XDG_CACHE_HOME's or ~/.cache's console-exercises-grade; "" for none."""
    if CACHE_VARIABLE in os.environ:
        return os.environ[CACHE_VARIABLE]
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, CACHE_NAME) if os.path.isabs(base) else ""


def _launcher_key(compiler: str) -> str:
    """What the launcher is made from, as a hash: its source, the flags, the
    compiler (its path, size and time) and the C library's version."""
    digest = hashlib.sha256()
    with open(SOURCE, "rb") as file:
        digest.update(file.read())
    real = os.path.realpath(compiler)
    info = os.stat(real)
    libc = os.confstr("CS_GNU_LIBC_VERSION") if "CS_GNU_LIBC_VERSION" in os.confstr_names else ""
    for word in LAUNCHER_FLAGS + (real, str(info.st_size), str(info.st_mtime_ns), libc or ""):
        digest.update(word.encode("utf-8", "surrogateescape") + b"\0")
    return digest.hexdigest()[:24]


def _safe(path: str, folder: bool) -> bool:
    """Whether path is this user's own, a folder or a plain file as asked (not
    a link), that nobody else may write to, and every folder above it is
    this user's or root's and closed to the others' writes (or sticky)."""
    try:
        info = os.lstat(path)
    except OSError:
        return False
    kind = stat.S_ISDIR if folder else stat.S_ISREG
    if not kind(info.st_mode) or info.st_uid != os.geteuid() or info.st_mode & 0o022:
        return False
    above = os.path.dirname(os.path.abspath(path))
    while True:
        try:
            info = os.lstat(above)
        except OSError:
            return False
        if stat.S_ISLNK(info.st_mode):
            try:
                info = os.stat(above)
            except OSError:
                return False
        if info.st_uid not in (0, os.geteuid()) or (info.st_mode & 0o022 and not info.st_mode & stat.S_ISVTX):
            return False
        if above == os.path.dirname(above):
            return True
        above = os.path.dirname(above)


def _build_launcher(compiler: str, output: str) -> None:
    command = [compiler, *LAUNCHER_FLAGS, "-o", output, SOURCE]
    done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    if done.returncode != 0:
        raise RuntimeError(_("cannot build the launcher: %(command)s") % {"command": " ".join(command)} + "\n" + done.stdout)


def _cached_launcher(compiler: str) -> str:
    """The launcher in the cache, built there first when it is not (into a
    file of its own, then renamed, so that a grader that starts meanwhile
    finds it whole or not at all); "" where there is no cache to trust."""
    folder = cache_folder()
    if not folder or not os.path.isabs(folder):
        return ""
    try:
        os.makedirs(folder, mode=0o700, exist_ok=True)
        if not _safe(folder, folder=True):
            return ""
        path = os.path.join(folder, "jail-" + _launcher_key(compiler))
        if _safe(path, folder=False):
            return path
        fd, building = tempfile.mkstemp(prefix=".jail-", dir=folder)
        os.close(fd)
    except OSError:
        return ""
    try:
        _build_launcher(compiler, building)
        os.chmod(building, 0o755)
        os.replace(building, path)
    except OSError:
        return ""
    finally:
        if os.path.exists(building):
            os.unlink(building)
    return path if _safe(path, folder=False) else ""


def prepare(conf: Confinement, scratch_root: str, limits: Limits | None = None) -> Jail:
    """Puts the launcher into scratch_root (or, when its path holds a
    space, which PROGRAMS_LAUNCHER cannot carry, into a folder of its own):
    a copy of the one in the cache, else built there."""
    own = ""
    folder = os.path.realpath(scratch_root)
    if any(c.isspace() for c in folder):
        folder = own = tempfile.mkdtemp(prefix="grade-jail-")
    launcher = os.path.join(folder, "jail")
    compiler = _compiler()
    try:
        cached = _cached_launcher(compiler)
        if cached:
            with open(cached, "rb", opener=lambda path, flags: os.open(path, flags | os.O_NOFOLLOW)) as source, \
                    open(launcher, "wb") as copy:
                shutil.copyfileobj(source, copy)
        else:
            _build_launcher(compiler, launcher)
    except (OSError, RuntimeError):
        if own:
            shutil.rmtree(own, ignore_errors=True)
        raise
    os.chmod(launcher, 0o755)
    if conf.cgroups:
        # What the runs of a grader that was killed left there.
        subprocess.run([launcher, "--sweep-cgroups"] + [folder for _, folder in conf.cgroups],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    if conf.kind == "user":
        # What the runs of a grader that was killed left to the reserved users.
        subprocess.run([launcher, "--sweep", conf.locks, str(conf.users[0]), str(conf.users[1])],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    return Jail(conf, limits or Limits(), launcher, _own_folder=own, _root=os.path.realpath(scratch_root))


# Held (locked) in each scratch folder of a running grader: a folder whose
# mark nobody holds is a dead grader's.
ALIVE = ".grade-alive"
_alive: list[int] = []


def scratch_folder(prefix: str = "grade-") -> str:
    """A new scratch folder for this grader, marked as alive for as long as
    the process lives; the folders that graders now dead left are removed
    first."""
    remove_stale(prefix)
    folder = tempfile.mkdtemp(prefix=prefix)
    # Locked before it has its name, so that no other grader finds it free.
    fd = os.open(os.path.join(folder, ALIVE + ".new"), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
    fcntl.flock(fd, fcntl.LOCK_EX)
    os.rename(os.path.join(folder, ALIVE + ".new"), os.path.join(folder, ALIVE))
    _alive.append(fd)
    return folder


def remove_stale(prefix: str = "grade-", parent: str | None = None) -> list[str]:
    """Removes the scratch folders (named prefix..., this user's, in parent
    or the temporary folder) whose mark no live grader holds; which. A
    folder without the mark is left alone: it is no grader's of this kind,
    or one just being made."""
    parent = parent or tempfile.gettempdir()
    removed = []
    try:
        names = os.listdir(parent)
    except OSError:
        return removed
    for name in names:
        path = os.path.join(parent, name)
        try:
            info = os.lstat(path)
        except OSError:
            continue
        if not name.startswith(prefix) or not stat.S_ISDIR(info.st_mode) or info.st_uid != os.geteuid():
            continue
        try:
            fd = os.open(os.path.join(path, ALIVE), os.O_RDWR | os.O_NOFOLLOW | os.O_CLOEXEC)
        except OSError:
            continue
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            continue
        shutil.rmtree(path, ignore_errors=True)
        os.close(fd)
        removed.append(path)
    return removed


def _become_subreaper() -> bool:
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        return libc.prctl(36, 1, 0, 0, 0) == 0  # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        return False


def _status(pid: int) -> dict[str, str]:
    fields = {}
    with open("/proc/%d/status" % pid, encoding="utf-8", errors="replace") as file:
        for line in file:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


class Sessions:
    """The process groups of the test executables the grader starts (each
    leads its own session), to be killed at the end of each case, and all at
    once on ^C, SIGTERM or exit.

    The grader becomes a child subreaper, so that a process whose launcher
    was killed before it could clean up is adopted by the grader instead of
    init; sweep() kills such orphans: children of the grader that are not a
    registered session and that run as a reserved user or carry the mark;
    reap() waits for the adopted ones that have ended, which no Popen waits
    for and which would otherwise stay zombies until the grader ends."""

    def __init__(self, jail: Jail | None = None) -> None:
        self._lock = threading.Lock()
        self._groups: set[int] = set()
        self._popens: set[int] = set()  # started by popen(), not yet waited for by their Popen
        # The reserved users, whose processes are the programs' alone.
        first, count = jail.confinement.users if jail is not None else (0, 0)
        self._uids = range(first, first + count)
        self._mark = ("%s=%s" % (MARK, jail.token)).encode() if jail is not None else b""
        self.adopting = _become_subreaper()

    def popen(self, command: list[str], **options) -> subprocess.Popen:
        """Starts a test executable (or a compiler) in a session of its own
        and registers its group in one step, so that no sweep takes it for
        an orphan; its Popen waits for it, then says so with waited()."""
        with self._lock:
            process = subprocess.Popen(command, start_new_session=True, **options)
            self._groups.add(process.pid)
            self._popens.add(process.pid)
        return process

    def waited(self, pid: int) -> None:
        with self._lock:
            self._popens.discard(pid)

    def reap(self) -> int:
        """Waits for the adopted children that have ended; how many."""
        reaped = 0
        with self._lock:
            try:
                children = _child_pids()
            except OSError:
                return 0
            for pid in children - self._popens:
                try:
                    if _status(pid).get("State", "").startswith("Z") and os.waitpid(pid, os.WNOHANG)[0] == pid:
                        reaped += 1
                except OSError:  # gone already, or waited for elsewhere
                    pass
        return reaped

    def add(self, pgid: int) -> None:
        with self._lock:
            self._groups.add(pgid)

    def discard(self, pgid: int) -> None:
        with self._lock:
            self._groups.discard(pgid)

    def end(self, pgid: int) -> None:
        """A case is over: its group is killed, and what got away from it."""
        kill_group(pgid)
        self.discard(pgid)
        self.sweep()

    def kill_all(self) -> None:
        """Kills every registered group, then every process of the programs
        left anywhere."""
        with self._lock:
            groups = list(self._groups)
            self._groups.clear()
        for group in groups:
            kill_group(group)
        self.sweep(everywhere=True)

    def sweep(self, everywhere: bool = False) -> int:
        """Kills the orphans of the programs, how many there were: the
        grader's adopted children that are no registered session and run as
        a reserved user or carry the mark; with everywhere, every process
        that carries the mark, whoever its parent."""
        me = os.getpid()
        killed = 0
        for _ in range(5):
            with self._lock:
                groups = set(self._groups)
                mine = []
                for pid, ppid, uid in (_processes() if everywhere else _children()):
                    if pid == me or pid in groups:
                        continue
                    adopted = ppid == me
                    # A reserved user's process anywhere may be another
                    # grader's run: only an adopted one is this grader's.
                    ours = (adopted and uid in self._uids) or self._marked(pid)
                    if ours and (adopted or everywhere):
                        try:
                            os.kill(pid, signal.SIGKILL)
                            mine.append((pid, adopted))
                        except OSError:
                            pass
            for pid, adopted in mine:
                if adopted:
                    _reap(pid)
            killed += len(mine)
            if not mine:
                break
        return killed

    def _marked(self, pid: int) -> bool:
        if not self._mark:
            return False
        try:
            with open("/proc/%d/environ" % pid, "rb") as file:
                return self._mark in file.read().split(b"\0")
        except OSError:
            return False


def _processes() -> list[tuple[int, int, int]]:
    """(pid, parent, real uid) of every process."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            status = _status(int(name))
            found.append((int(name), int(status["PPid"]), int(status["Uid"].split()[0])))
        except (OSError, KeyError, ValueError, IndexError):
            continue
    return found


def _child_pids() -> set[int]:
    """This process's children, read from the lists of each of its threads
    (one file per thread, cheap enough for the end of every case); raises
    FileNotFoundError where the kernel keeps no such list."""
    pids = set()
    for thread in os.listdir("/proc/self/task"):
        with open("/proc/self/task/%s/children" % thread, encoding="ascii") as file:
            pids.update(int(word) for word in file.read().split())
    return pids


def _children() -> list[tuple[int, int, int]]:
    """(pid, parent, real uid) of this process's children; every process
    where the kernel keeps no list of them."""
    me = os.getpid()
    try:
        pids = _child_pids()
    except FileNotFoundError:
        return _processes()
    except OSError:
        return []
    found = []
    for pid in pids:
        try:
            status = _status(pid)
            found.append((pid, int(status["PPid"]), int(status["Uid"].split()[0])))
        except (OSError, KeyError, ValueError, IndexError):
            continue
    return [entry for entry in found if entry[1] == me]


def _reap(pid: int) -> None:
    """Waits for an adopted child that was killed (never one of the grader's
    own, whose Popen waits for it)."""
    for _ in range(1000):
        try:
            done, _ = os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            return
        if done == pid:
            return
        threading.Event().wait(0.001)


def kill_group(pgid: int) -> None:
    try:
        os.killpg(pgid, signal.SIGKILL)
    except OSError:
        pass

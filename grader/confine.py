"""Confinement of the students' programs.

Every program runs under the launcher built from jail.c (PROGRAMS_LAUNCHER),
which reads its settings from the file named by GRADE_JAIL. Three kinds:

    bubblewrap  namespaces of its own: its processes only, no network, the
                system's libraries read-only, its own folder read-only, an
                empty /tmp, nothing of the teacher's files;
    user        as root without bubblewrap: the programs run as an
                unprivileged user (nobody), with an empty /tmp and no network
                where the system lets root make namespaces;
    none        limits only: the programs run as the teacher.

In every kind the launcher clears the environment, lowers the limits, gives
the program a session of its own and kills whatever it leaves running.
Sessions keeps the process groups of the test executables that the grader
starts, so that they can all be killed at once; it also adopts the orphans
that got away from a launcher that was killed, and kills them.
"""

from __future__ import annotations

import ctypes
import hashlib
import os
import pwd
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
from dataclasses import dataclass, field

from .i18n import _

KINDS = ("bubblewrap", "user", "none")
# Names a kind to use instead of the one found (for a test, or to compare).
FORCE_VARIABLE = "GRADE_CONFINEMENT"
# Carried by the test executables and, outside the sandbox, by the programs:
# how a process that left every group is still recognised as the grader's.
MARK = "GRADE_SESSION"
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "jail.c")
NOT_CONFINED = "not confined: install bubblewrap"


@dataclass(frozen=True)
class Limits:
    """What one program may use. cpu_seconds and output_bytes are the
    runner's (PROGRAMS_CPU_LIMIT over the program's processes together,
    PROGRAMS_OUTPUT_CAP over stdout and stderr); the others are resource
    limits of each of its processes, but processes, which bounds how many
    a run may have at once (with bubblewrap, in the run's own user
    namespace)."""

    cpu_seconds: int = 10
    memory_bytes: int = 1 << 30
    file_bytes: int = 64 << 20
    open_files: int = 64
    tmp_bytes: int = 64 << 20
    output_bytes: int = 64 << 20
    processes: int = 64


@dataclass(frozen=True)
class Confinement:
    kind: str
    summary: str
    bwrap: str = ""
    uid: int = -1
    gid: int = -1
    # Bubblewrap older than 0.8 cannot bound the size of its /tmp.
    sized_tmp: bool = False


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


def detect(force: str | None = None) -> Confinement:
    """The strongest confinement this machine offers, or the kind named by
    force (or by GRADE_CONFINEMENT), which must be one that works here."""
    wanted = force or os.environ.get(FORCE_VARIABLE) or ""
    if wanted and wanted not in KINDS:
        raise ValueError(_("no confinement named %(name)r (the kinds: %(kinds)s)") % {"name": wanted, "kinds": ", ".join(KINDS)})
    root = os.geteuid() == 0
    bwrap = shutil.which("bwrap") or ""
    works = bool(bwrap) and wanted in ("", "bubblewrap") and _bubblewrap_works(bwrap)
    # Installed but refused its namespaces (in a container, or where user
    # namespaces are turned off): the report says so, not "install".
    broken = " " + _("(bubblewrap is installed but cannot make a sandbox here)") if bwrap and not works and not wanted else ""
    if works:
        version, sized = _bubblewrap_version(bwrap)
        # Root's processes are never counted against a limit: root starts
        # bubblewrap as the unprivileged user, where the system lets it.
        uid, gid = _unprivileged() if root else (-1, -1)
        counted = not root or _bubblewrap_works(bwrap, (uid, gid))
        return Confinement("bubblewrap", _("confined by bubblewrap%(version)s: no network, no other process, the "
                                           "system read-only, nothing but the program's own folder%(unbounded)s") % {
                               "version": " " + version if version else "",
                               "unbounded": "" if counted else " " + _("(the number of its processes unbounded: "
                                                                      "bubblewrap cannot run as an unprivileged user here)")},
                           bwrap=bwrap, sized_tmp=sized, uid=uid if counted else -1, gid=gid if counted else -1)
    if wanted == "bubblewrap":
        raise ValueError(_("bubblewrap is not installed or cannot make a sandbox here"))
    if wanted in ("", "user") and root:
        uid, gid = _unprivileged()
        name = pwd.getpwuid(uid).pw_name if uid in [p.pw_uid for p in pwd.getpwall()] else str(uid)
        return Confinement("user", _("partly confined, as user %(user)s, out of reach of your files and processes: "
                                     "%(why)s") % {"user": name, "why": broken.strip(" ()") if broken else _(
                                         "install bubblewrap to confine it fully")},
                           uid=uid, gid=gid)
    if wanted == "user":
        raise ValueError(_("running as another user needs root"))
    if broken:
        return Confinement("none", _("not confined: bubblewrap is installed but cannot make a sandbox here "
                                     "(the programs run as you, with your files)"))
    return Confinement("none", _("not confined: install bubblewrap (the programs run as you, with your files)"))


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
                        if entry.is_file(follow_symlinks=False) and entry.stat().st_mode & stat.S_IXUSR:
                            os.chmod(entry.path, entry.stat().st_mode | stat.S_IXOTH)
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

    def environment(self, submission_dir: str, scratch_dir: str) -> dict[str, str]:
        """What the test executables need in their environment to run the
        programs of submission_dir confined; each run gets a folder of its
        own in scratch_dir, removed when it ends. Writes the settings into
        scratch_dir (out of the sandbox's sight)."""
        folder = os.path.realpath(submission_dir)
        scratch = os.path.realpath(scratch_dir)
        os.makedirs(scratch, exist_ok=True)
        conf = self.confinement
        # Bubblewrap started by root as the unprivileged user, where that
        # user can reach the folders it binds; by root itself otherwise.
        user = conf.kind != "bubblewrap" or (
            conf.uid >= 0 and self._reachable(folder, scratch, os.path.dirname(self.launcher)))
        settings = {
            "kind": conf.kind,
            "bwrap": conf.bwrap,
            "folder": folder,
            "scratch": scratch,
            "uid": conf.uid if user else -1,
            "gid": conf.gid if user else -1,
            # The runner stops the program's processes at cpu_seconds together;
            # each one's own limit is a backstop just beyond.
            "cpu": self.limits.cpu_seconds + 1,
            "memory": self.limits.memory_bytes,
            "file_size": self.limits.file_bytes,
            "open_files": self.limits.open_files,
            "processes": self.limits.processes,
            "tmp_size": self.limits.tmp_bytes if conf.kind == "user" or conf.sized_tmp else 0,
        }
        if any("\n" in str(value) for value in settings.values()):
            raise ValueError("a folder whose name holds a new line: " + repr(folder))
        name = "jail-%s.conf" % hashlib.sha256(folder.encode()).hexdigest()[:16]
        path = os.path.join(scratch, name)
        with open(path + ".new", "w", encoding="utf-8") as file:
            file.write("".join("%s %s\n" % item for item in settings.items()))
        os.chmod(path + ".new", 0o644)
        os.replace(path + ".new", path)
        return {
            "PROGRAMS_LAUNCHER": self.launcher,
            "GRADE_JAIL": path,
            MARK: self.token,
            "PROGRAMS_CPU_LIMIT": str(self.limits.cpu_seconds),
            "PROGRAMS_OUTPUT_CAP": str(self.limits.output_bytes),
        }

    def close(self) -> None:
        """Removes the launcher when it was built outside scratch_root."""
        if self._own_folder:
            shutil.rmtree(self._own_folder, ignore_errors=True)
            self._own_folder = ""


# The system as a sandbox sees it: read-only, links kept as links.
SYSTEM_PATHS = ("/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
                "/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d")


def _system_view() -> list[str]:
    words: list[str] = []
    for path in SYSTEM_PATHS:
        if os.path.islink(path):
            words += ["--symlink", os.readlink(path), path]
        elif os.path.exists(path):
            words += ["--ro-bind", path, path]
    return words


def compile_command(conf: Confinement, command: list[str], folder: str, output_dir: str, cwd: str) -> list[str]:
    """The compiler's command, confined where bubblewrap is: a student's
    source can name any file in an #include, and the compiler's messages,
    which quote it, go into the student's report. In the sandbox the
    compiler sees the system read-only, the student's folder read-only,
    output_dir to write into and an empty /tmp, and no network. A compiler
    that lies outside the system's folders (a toolchain of its own) is run
    as it is."""
    found = shutil.which(command[0]) if command else None
    real = os.path.realpath(found) if found else ""
    if conf.kind != "bubblewrap" or not any(real.startswith(p + os.sep) for p in SYSTEM_PATHS):
        return command
    return ([conf.bwrap, "--unshare-all", "--die-with-parent", "--cap-drop", "ALL"] + _system_view() +
            ["--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp",
             "--ro-bind", folder, folder, "--bind", output_dir, output_dir, "--chdir", cwd,
             "--clearenv", "--setenv", "PATH", "/usr/bin:/bin", "--setenv", "LC_ALL", "C",
             "--setenv", "TMPDIR", "/tmp", "--setenv", "HOME", "/tmp", "--setenv", "CCACHE_DISABLE", "1",
             "--", real] + command[1:])


def _compiler() -> str:
    for name in ("cc", "gcc", "clang"):
        found = shutil.which(name)
        if found:
            return found
    raise RuntimeError(_("no C compiler (cc) to build the launcher"))


def prepare(conf: Confinement, scratch_root: str, limits: Limits | None = None) -> Jail:
    """Builds the launcher into scratch_root (or, when its path holds a
    space, which PROGRAMS_LAUNCHER cannot carry, into a folder of its own)."""
    own = ""
    folder = os.path.realpath(scratch_root)
    if any(c.isspace() for c in folder):
        folder = own = tempfile.mkdtemp(prefix="grade-jail-")
    launcher = os.path.join(folder, "jail")
    command = [_compiler(), "-std=c11", "-O2", "-w", "-o", launcher, SOURCE]
    done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    if done.returncode != 0:
        if own:
            shutil.rmtree(own, ignore_errors=True)
        raise RuntimeError(_("cannot build the launcher: %(command)s") % {"command": " ".join(command)} + "\n" + done.stdout)
    os.chmod(launcher, 0o755)
    return Jail(conf, limits or Limits(), launcher, _own_folder=own, _root=os.path.realpath(scratch_root))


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
    registered session and that run as the jail's user or carry the mark;
    reap() waits for the adopted ones that have ended, which no Popen waits
    for and which would otherwise stay zombies until the grader ends."""

    def __init__(self, jail: Jail | None = None) -> None:
        self._lock = threading.Lock()
        self._groups: set[int] = set()
        self._popens: set[int] = set()  # started by popen(), not yet waited for by their Popen
        self._uid = jail.confinement.uid if jail is not None and jail.confinement.kind == "user" else -1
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
        the jail's user or carry the mark; with everywhere, every process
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
                    ours = (self._uid >= 0 and uid == self._uid) or self._marked(pid)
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

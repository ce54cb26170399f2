"""Safe extraction of a class's archive (.zip, .tar.gz, .tgz, .tar, and
.rar or .7z where bsdtar is installed) into a folder of the grader's own.
An entry with an absolute path or a ".." component, a link that leads
outside the archive's folder or into another student's folder, a device or
a pipe is refused with a line and not extracted; so is an entry whose path
goes through a link. Beyond a total size, or a number of entries, the whole
archive is refused, naming the entry it stopped at and, where the layout
tells, the student's folder: nothing is ever written outside the folder
given.

.rar and .7z archives are read by bsdtar (libarchive's tool, Debian's
libarchive-tools), which turns them into a tar stream that goes through the
same checks as any tar; without it they are named, not opened."""

from __future__ import annotations

import os
import posixpath
import shutil
import stat
import subprocess
import tarfile
import zipfile
from dataclasses import dataclass, field
from typing import BinaryIO, Callable, Iterator, Optional

from .i18n import _

SIZE_LIMIT = 512 << 20
ENTRY_LIMIT = 20000
SUFFIXES = (".zip", ".tar.gz", ".tgz", ".tar")
# Read through bsdtar, where it is installed.
OTHER_SUFFIXES = (".rar", ".7z")
BSDTAR = "bsdtar"
# Entries that say nothing of a class's layout: a Mac's and hidden ones.
_LAYOUT_SKIPPED = ("__MACOSX",)


class ArchiveRefused(Exception):
    """The archive as a whole is refused (too big, unreadable); code says
    why for a caller that acts on it (TOO_LARGE), whatever the language of
    the words."""

    def __init__(self, message: str, code: str = "") -> None:
        super().__init__(message)
        self.code = code


# The code of an archive whose files add up to more than the limit.
TOO_LARGE = "too large"


def _too_large(size_limit: int, shown: str, whose: str) -> ArchiveRefused:
    return ArchiveRefused(_("refused: its files add up to more than %(size)d MiB (at %(entry)s%(whose)s)") % {
        "size": size_limit >> 20, "entry": shown, "whose": whose}, TOO_LARGE)


@dataclass
class Extracted:
    folder: str
    refused: list[str] = field(default_factory=list)  # one line per entry refused
    size: int = 0  # the bytes written


@dataclass
class _Member:
    name: str
    kind: str  # "file", "folder", "link", "hardlink", "other"
    mode: int
    target: str = ""
    opener: Optional[Callable[[], BinaryIO]] = None


def is_archive_name(name: str) -> bool:
    return name.lower().endswith(SUFFIXES + OTHER_SUFFIXES)


def is_archive(path: str) -> bool:
    return os.path.isfile(path) and is_archive_name(path)


def _student_of(rel: str, top: str) -> str:
    """The student's folder an entry is in, under the class's top folder
    (top: the path of folders that hold only one folder, "" for none)."""
    inner = rel[len(top) + 1:] if top and rel.startswith(top + "/") else rel if not top else ""
    return inner.split("/", 1)[0] if "/" in inner else ""


def _top(names: list[str]) -> str:
    """The folders that every entry is in, but a Mac's and hidden ones."""
    cleaned = [c for c in (_clean(n) for n in names) if c]
    parts_list = [n.split("/") for n in cleaned if n.split("/", 1)[0] not in _LAYOUT_SKIPPED
                  and not n.startswith(".")]
    top: list[str] = []
    while parts_list and all(len(p) > len(top) + 1 for p in parts_list):
        first = parts_list[0][len(top)]
        if any(p[len(top)] != first for p in parts_list):
            break
        top.append(first)
    return "/".join(top)


def _zip_name(info: zipfile.ZipInfo) -> str:
    """An entry's name: a name not marked as UTF-8 is CP437 by the format,
    but the zip tools of Linux and macOS write UTF-8 without the mark (its
    bytes are taken as UTF-8 where they are valid UTF-8, as they are
    almost never in CP437 names)."""
    if info.flag_bits & 0x800 or info.filename.isascii():
        return info.filename
    try:
        return info.filename.encode("cp437").decode("utf-8")
    except (UnicodeEncodeError, UnicodeDecodeError):
        return info.filename


def _zip_members(archive: zipfile.ZipFile) -> Iterator[_Member]:
    for info in archive.infolist():
        mode = info.external_attr >> 16
        if info.is_dir():
            yield _Member(info.filename, "folder", 0o755)
        elif stat.S_ISLNK(mode):
            yield _Member(info.filename, "link", 0o777,
                          archive.read(info)[:4096].decode("utf-8", errors="replace"))
        elif stat.S_IFMT(mode) and not stat.S_ISREG(mode):
            yield _Member(info.filename, "other", mode)
        else:
            yield _Member(info.filename, "file", mode & 0o777 or 0o644, opener=lambda i=info: archive.open(i))


def _tar_members(archive: tarfile.TarFile) -> Iterator[_Member]:
    for info in archive:
        if info.isdir():
            yield _Member(info.name, "folder", 0o755)
        elif info.issym():
            yield _Member(info.name, "link", 0o777, info.linkname)
        elif info.islnk():
            yield _Member(info.name, "hardlink", 0o644, info.linkname)
        elif info.isreg():
            yield _Member(info.name, "file", info.mode & 0o777,
                          opener=lambda i=info: archive.extractfile(i))  # type: ignore[return-value]
        else:
            yield _Member(info.name, "other", info.mode)


def _parts(name: str) -> tuple[bool, list[str]]:
    """An entry's path: whether it is absolute (or names a drive), and its
    parts between slashes (either way), without the empty ones and "."."""
    name = name.replace("\\", "/")
    absolute = name.startswith("/") or (len(name) > 1 and name[1] == ":")
    return absolute, [p for p in name.split("/") if p not in ("", ".")]


def _clean(name: str) -> Optional[str]:
    """The entry's path relative to the folder, or None when it may not be
    written there (absolute, or climbing out)."""
    absolute, parts = _parts(name)
    if absolute or ".." in parts or not parts:
        return None
    return "/".join(parts)


def _is_top(name: str) -> bool:
    """Whether the entry's path names nothing below the archive's top."""
    absolute, parts = _parts(name)
    return not absolute and not parts


def extract(path: str, folder: str, size_limit: int = SIZE_LIMIT, entry_limit: int = ENTRY_LIMIT,
            single: bool = False, is_student: Optional[Callable[[str], bool]] = None) -> Extracted:
    """Extracts the archive into folder (which must exist and be empty).
    A link is copied in only when it leads into the same student's folder:
    the whole archive when single (one student's archive), else the folder
    under the class's top folder that the link is in, unless is_student
    says that top folder is itself one student's."""
    done = Extracted(folder)
    root = os.path.realpath(folder)
    layout = _Layout(single, is_student)
    process = None
    try:
        if path.lower().endswith(".zip"):
            with zipfile.ZipFile(path) as archive:
                for info in archive.infolist():
                    info.filename = _zip_name(info)
                layout.top = _top([i.filename for i in archive.infolist()])
                _extract(_zip_members(archive), root, done, size_limit, entry_limit, layout)
        elif path.lower().endswith(OTHER_SUFFIXES):
            tool = shutil.which(BSDTAR)
            if tool is None:
                raise ArchiveRefused(_("no tool here reads %(kind)s archives (bsdtar, of libarchive-tools)")
                                     % {"kind": os.path.splitext(path)[1].lower()})
            process = subprocess.Popen([tool, "-c", "-f", "-", "--format", "pax", "@" + os.path.abspath(path)],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"},
                                       start_new_session=True)
            listed = subprocess.run([tool, "-t", "-f", os.path.abspath(path)], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120,
                                    env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"})
            layout.top = _top(listed.stdout.decode("utf-8", "surrogateescape").splitlines()[:entry_limit + 1])
            assert process.stdout is not None
            with tarfile.open(fileobj=process.stdout, mode="r|") as archive:
                _extract(_tar_members(archive), root, done, size_limit, entry_limit, layout)
            if process.wait() != 0:
                said = process.stderr.read(2000).decode("utf-8", "replace").strip() if process.stderr else ""
                # The archive by its own name, not by the grader's folders.
                said = said.replace(os.path.abspath(path), os.path.basename(path))
                # Its first line says what is wrong; the last, often, only
                # that it failed ("Error exit delayed from previous errors").
                if not said:
                    raise ArchiveRefused(_("cannot be read: %(error)s") % {"error": _("bsdtar failed")})
                # The tool's own words, quoted as its: they are in English.
                raise ArchiveRefused(_('cannot be read, bsdtar says "%(words)s"') % {
                    "words": said.splitlines()[0].removeprefix("bsdtar: ")})
        else:
            with tarfile.open(path, "r:*") as archive:
                layout.top = _top([m.name for m in archive.getmembers()])
                _extract(_tar_members(archive), root, done, size_limit, entry_limit, layout)
    except (zipfile.BadZipFile, tarfile.TarError, EOFError, OSError, ValueError) as error:
        raise ArchiveRefused(_("cannot be read: %(error)s") % {"error": getattr(error, "strerror", None) or error}) from None
    finally:
        if process is not None and process.poll() is None:
            process.kill()
            process.wait()
        if process is not None:
            for stream in (process.stdout, process.stderr):
                if stream is not None:
                    stream.close()
    return done


class _Layout:
    """Where a class's students' folders are in an archive, to bound links
    and to name the student in a refusal."""

    def __init__(self, single: bool, is_student: Optional[Callable[[str], bool]]) -> None:
        self.single = single
        self.is_student = is_student
        self.top = ""

    def student(self, rel: str) -> str:
        """The student's folder of an entry, as a path in the archive, or ""."""
        if self.single:
            return ""
        name = _student_of(rel, self.top)
        return (self.top + "/" + name if self.top else name) if name else ""

    def about(self, rel: Optional[str]) -> str:
        """ (of the student NAME)" for a refusal, where it is known."""
        if rel is None or self.single:
            return ""
        name = _student_of(rel, self.top)
        return _(", in the folder of %(student)s") % {"student": name} if name else ""


def _extract(members: Iterator[_Member], root: str, done: Extracted, size_limit: int, entry_limit: int,
             layout: Optional[_Layout] = None) -> None:
    layout = layout or _Layout(True, None)
    total = 0
    count = 0
    links: list[tuple[str, str, str]] = []
    for member in members:
        count += 1
        if count > entry_limit:
            raise ArchiveRefused(_("refused: more than %(count)d entries (at %(entry)s%(whose)s)") % {
                "count": entry_limit, "entry": member.name, "whose": layout.about(_clean(member.name))})
        shown = member.name
        rel = _clean(member.name)
        if rel is None and member.kind == "folder" and _is_top(member.name):
            # "." or "./": the archive's own top, as `tar -cf tp.tar .` and
            # `7z a tp.7z .` write it.
            continue
        if rel is None:
            done.refused.append(_("%(file)s: refused, %(why)s") % {"file": shown, "why": _("an absolute path") if member.name.startswith(("/", "\\"))
                                                      or member.name[1:2] == ":" else _("a path that climbs out (..)")})
            continue
        target = os.path.join(root, *rel.split("/"))
        if member.kind == "other":
            done.refused.append(_("%(file)s: refused, neither a file, a folder nor a link") % {"file": shown})
            continue
        if not _parents_safe(root, rel):
            done.refused.append(_("%(file)s: refused, its path goes through a link") % {"file": shown})
            continue
        if member.kind == "folder":
            os.makedirs(target, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if member.kind in ("link", "hardlink"):
            # Resolved once every file is out, so that a link may point to
            # a file that comes later.
            base = posixpath.dirname(rel) if member.kind == "link" else ""
            links.append((shown, rel, posixpath.normpath(posixpath.join(base, member.target))
                          if not member.target.startswith("/") else "/"))
            continue
        assert member.opener is not None
        try:
            fd = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                         (member.mode | 0o600) & 0o755)
        except FileExistsError:
            done.refused.append(_("%(file)s: refused, a second entry of the same name") % {"file": shown})
            continue
        with os.fdopen(fd, "wb") as out, member.opener() as source:
            while True:
                chunk = source.read(1 << 16)
                if not chunk:
                    break
                total += len(chunk)
                if total > size_limit:
                    raise _too_large(size_limit, shown, layout.about(rel))
                out.write(chunk)
    # A top folder that is one student's (sources at its top) bounds links
    # as a whole, not folder by folder.
    if not layout.single and layout.is_student is not None:
        top_folder = os.path.join(root, *layout.top.split("/")) if layout.top else root
        if layout.is_student(top_folder):
            layout.single = True
    for shown, rel, pointed in links:
        if pointed.startswith("/") or pointed == ".." or pointed.startswith("../"):
            done.refused.append(_("%(file)s: refused, a link that leads outside the archive") % {"file": shown})
            continue
        source = os.path.join(root, *pointed.split("/")) if pointed != "." else root
        real = os.path.realpath(source)
        if real != root and not real.startswith(root + os.sep):
            done.refused.append(_("%(file)s: refused, a link that leads outside the archive") % {"file": shown})
            continue
        mine = layout.student(rel)
        mine_real = os.path.join(root, *mine.split("/")) if mine else root
        if mine and real != mine_real and not real.startswith(mine_real + os.sep):
            done.refused.append(_("%(file)s: refused, a link that leads into another student's folder%(whose)s") % {
                "file": shown, "whose": layout.about(rel)})
            continue
        target = os.path.join(root, *rel.split("/"))
        if not _parents_safe(root, rel) or os.path.lexists(target):
            done.refused.append(_("%(file)s: refused, its path goes through a link or is taken") % {"file": shown})
            continue
        # A copy, never a link: what is graded stays plain files.
        if os.path.isfile(real):
            total += os.path.getsize(real)
            if total > size_limit:
                raise _too_large(size_limit, shown, layout.about(rel))
            with open(real, "rb") as source_file, open(target, "xb") as out:
                out.write(source_file.read())
            os.chmod(target, os.stat(real).st_mode & 0o755)
        else:
            done.refused.append(_("%(file)s: refused, a link to a folder or to nothing") % {"file": shown})
    done.size = total


def _parents_safe(root: str, rel: str) -> bool:
    """No folder on the way to rel is a link (a link made by an earlier entry)."""
    here = root
    for part in rel.split("/")[:-1]:
        here = os.path.join(here, part)
        if os.path.islink(here) or (os.path.exists(here) and not os.path.isdir(here)):
            return False
    return True

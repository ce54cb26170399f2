"""Safe extraction of a class's archive (.zip, .tar.gz, .tgz, .tar) into a
folder of the grader's own. An entry with an absolute path or a ".."
component, a link that leads outside the archive's folder, a device or a
pipe is refused with a line and not extracted; so is an entry whose path
goes through a link. Beyond a total size, or a number of entries, the whole
archive is refused: nothing is ever written outside the folder given."""

from __future__ import annotations

import os
import posixpath
import stat
import tarfile
import zipfile
from dataclasses import dataclass, field
from typing import BinaryIO, Callable, Iterator, Optional

SIZE_LIMIT = 512 << 20
ENTRY_LIMIT = 20000
SUFFIXES = (".zip", ".tar.gz", ".tgz", ".tar")


class ArchiveRefused(Exception):
    """The archive as a whole is refused (too big, unreadable)."""


@dataclass
class Extracted:
    folder: str
    refused: list[str] = field(default_factory=list)  # one line per entry refused


@dataclass
class _Member:
    name: str
    kind: str  # "file", "folder", "link", "hardlink", "other"
    mode: int
    target: str = ""
    opener: Optional[Callable[[], BinaryIO]] = None


def is_archive(path: str) -> bool:
    return os.path.isfile(path) and path.lower().endswith(SUFFIXES)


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


def _clean(name: str) -> Optional[str]:
    """The entry's path relative to the folder, or None when it may not be
    written there (absolute, or climbing out)."""
    name = name.replace("\\", "/")
    if name.startswith("/") or (len(name) > 1 and name[1] == ":"):
        return None
    parts = [p for p in name.split("/") if p not in ("", ".")]
    if ".." in parts or not parts:
        return None
    return "/".join(parts)


def extract(path: str, folder: str, size_limit: int = SIZE_LIMIT, entry_limit: int = ENTRY_LIMIT) -> Extracted:
    """Extracts the archive into folder (which must exist and be empty)."""
    done = Extracted(folder)
    root = os.path.realpath(folder)
    try:
        if path.lower().endswith(".zip"):
            with zipfile.ZipFile(path) as archive:
                _extract(_zip_members(archive), root, done, size_limit, entry_limit)
        else:
            with tarfile.open(path, "r:*") as archive:
                _extract(_tar_members(archive), root, done, size_limit, entry_limit)
    except (zipfile.BadZipFile, tarfile.TarError, EOFError, OSError, ValueError) as error:
        raise ArchiveRefused("cannot be read: %s" % (getattr(error, "strerror", None) or error)) from None
    return done


def _extract(members: Iterator[_Member], root: str, done: Extracted, size_limit: int, entry_limit: int) -> None:
    total = 0
    count = 0
    links: list[tuple[str, str, str]] = []
    for member in members:
        count += 1
        if count > entry_limit:
            raise ArchiveRefused("refused: more than %d entries" % entry_limit)
        shown = member.name
        rel = _clean(member.name)
        if rel is None:
            done.refused.append("%s: refused, %s" % (shown, "an absolute path" if member.name.startswith(("/", "\\"))
                                                      or member.name[1:2] == ":" else "a path that climbs out (..)"))
            continue
        target = os.path.join(root, *rel.split("/"))
        if member.kind == "other":
            done.refused.append("%s: refused, neither a file, a folder nor a link" % shown)
            continue
        if not _parents_safe(root, rel):
            done.refused.append("%s: refused, its path goes through a link" % shown)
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
            done.refused.append("%s: refused, a second entry of the same name" % shown)
            continue
        with os.fdopen(fd, "wb") as out, member.opener() as source:
            while True:
                chunk = source.read(1 << 16)
                if not chunk:
                    break
                total += len(chunk)
                if total > size_limit:
                    raise ArchiveRefused("refused: its files add up to more than %d MiB" % (size_limit >> 20))
                out.write(chunk)
    for shown, rel, pointed in links:
        if pointed.startswith("/") or pointed == ".." or pointed.startswith("../"):
            done.refused.append("%s: refused, a link that leads outside the archive" % shown)
            continue
        source = os.path.join(root, *pointed.split("/")) if pointed != "." else root
        real = os.path.realpath(source)
        if real != root and not real.startswith(root + os.sep):
            done.refused.append("%s: refused, a link that leads outside the archive" % shown)
            continue
        target = os.path.join(root, *rel.split("/"))
        if not _parents_safe(root, rel) or os.path.lexists(target):
            done.refused.append("%s: refused, its path goes through a link or is taken" % shown)
            continue
        # A copy, never a link: what is graded stays plain files.
        if os.path.isfile(real):
            total += os.path.getsize(real)
            if total > size_limit:
                raise ArchiveRefused("refused: its files add up to more than %d MiB" % (size_limit >> 20))
            with open(real, "rb") as source_file, open(target, "xb") as out:
                out.write(source_file.read())
            os.chmod(target, os.stat(real).st_mode & 0o755)
        else:
            done.refused.append("%s: refused, a link to a folder or to nothing" % shown)


def _parents_safe(root: str, rel: str) -> bool:
    """No folder on the way to rel is a link (a link made by an earlier entry)."""
    here = root
    for part in rel.split("/")[:-1]:
        here = os.path.join(here, part)
        if os.path.islink(here) or (os.path.exists(here) and not os.path.isdir(here)):
            return False
    return True

"""What PATH holds: one student's folder (of executables or of C or C++
sources) or a class (a folder of students' folders), and, in each student's
folder, which file is which program.

Sources are matched to programs by their name, loosely and predictably: the
name is cut into words (at separators, between letters and digits, and
before a capital that follows a small letter), accents and case set aside,
and a program matches when its own words come in a row, with or without the
underscores between them: pgcd.c, Pgcd.c, TP3_pgcd.c, tp3-pgcd.c,
SuiteU.c, suiteu.c. A file whose name matches no program (main.c) takes the
name of the folder it is in (pgcd/main.c). A program matched by several
files is graded from the one named exactly after it, if one is; else it is
ambiguous and not graded. Every file not used is listed.

Executables are taken by their exact names, at the top of the folder.
Nothing is followed outside the submission: a link that leads outside, or
into the grader's own build, is refused, as is a file named after a program
that is not a compiled program."""

from __future__ import annotations

import os
import re
import stat
import unicodedata
from dataclasses import dataclass, field
from typing import Optional

from .i18n import _, ngettext

C_SUFFIXES = (".c",)
CXX_SUFFIXES = (".cpp", ".cc", ".cxx", ".c++", ".C")
SOURCE_SUFFIXES = C_SUFFIXES + CXX_SUFFIXES
HEADER_SUFFIXES = (".h", ".hpp", ".hh", ".hxx")
# Magic numbers of compiled programs: ELF, and Mach-O (both widths and orders).
PROGRAM_MAGICS = (b"\x7fELF", b"\xfe\xed\xfa\xce", b"\xce\xfa\xed\xfe", b"\xfe\xed\xfa\xcf", b"\xcf\xfa\xed\xfe")
# How deep sources are looked for in a student's folder.
DEPTH = 4
# Folders of a student's not looked into (named on the student's page), and
# what a Mac adds to every archive (left out without a word).
SKIPPED_FOLDERS = {".git", ".vscode", ".idea", "build", "cmake-build-debug"}
JUNK_FOLDERS = {"__MACOSX"}
JUNK_FILES = {".DS_Store", "Thumbs.db", "desktop.ini"}
# A learning platform's "download all submissions" folder:
# FULLNAME_ID_assignsubmission_PLUGIN, with or without a trailing "_".
PLATFORM_FOLDER = re.compile(r"(?s)(.+)_([0-9]+)_assignsubmission_([A-Za-z0-9]+)_?")


@dataclass
class Entry:
    """One program of one student, as found."""
    program: str
    path: str  # absolute
    shown: str  # relative to the student's folder, for the reports
    language: str  # "c", "c++" or "executable"
    # Further sources compiled with it (absolute, shown), in a fixed order.
    others: list[tuple[str, str]] = field(default_factory=list)


@dataclass
class Submission:
    student: str
    folder: str
    submitted: str  # "sources", "executables" or "nothing"
    entries: dict[str, Entry] = field(default_factory=dict)
    # Programs not graded although something was handed in, with why.
    refused: dict[str, str] = field(default_factory=dict)
    notes: list[str] = field(default_factory=list)
    name: str = ""  # the student's name, from a platform's folder name
    platform_id: str = ""  # the participant's number, from the same
    download: str = ""  # the folder's name as the platform gave it, shown
    # Folders of the grader's own where archives of the student's were
    # opened, with the name each is shown under.
    opened: list[tuple[str, str]] = field(default_factory=list)


def shown_name(name: str) -> str:
    """A file's or folder's name as it is shown everywhere: bytes that are
    not UTF-8 as \\xNN escapes, accents composed (NFC), so that a name
    zipped on a Mac reads and aligns as the same name typed elsewhere."""
    raw = os.fsencode(name)
    out = []
    i = 0
    while i < len(raw):
        try:
            out.append(raw[i:].decode("utf-8"))
            break
        except UnicodeDecodeError as error:
            out.append(raw[i:i + error.start].decode("utf-8"))
            out.extend("\\x%02x" % b for b in raw[i + error.start:i + error.end])
            i += error.end
    return unicodedata.normalize("NFC", "".join(out))


_LIGATURES = {"\u00e6": "ae", "\u0153": "oe", "\u00df": "ss"}


def sort_key(name: str) -> tuple:
    """The order in which a French reader looks a name up: letters without
    their accents, case set aside (\u00c7 with C, \u00e9 with e); ties
    broken by accents, then by case, then by the name itself."""
    decomposed = unicodedata.normalize("NFD", name)
    base = "".join(c for c in decomposed if not unicodedata.combining(c)).casefold()
    base = "".join(_LIGATURES.get(c, c) for c in base)
    return (base, unicodedata.normalize("NFC", name).casefold(), name)


def platform_parts(folder_name: str) -> tuple[str, str]:
    """(the student's full name, the participant's number) from a platform's
    download folder name, or ("", "") when it is not one."""
    match = PLATFORM_FOLDER.fullmatch(folder_name)
    if not match:
        return "", ""
    return match.group(1).strip(), match.group(2)


def words(name: str) -> list[str]:
    name = unicodedata.normalize("NFD", name)
    name = "".join(c for c in name if not unicodedata.combining(c))
    name = re.sub(r"(?<=[a-z])(?=[A-Z])|(?<=[A-Za-z])(?=[0-9])|(?<=[0-9])(?=[A-Za-z])", " ", name)
    return [w for w in re.split(r"[^A-Za-z0-9]+", name.lower()) if w]


def matches(name: str, programs: list[str]) -> list[str]:
    """The programs whose words come in a row in name."""
    ws = words(name)
    return [p for p in programs if _in_a_row(p.replace("_", ""), ws)]


def _in_a_row(target: str, ws: list[str]) -> bool:
    for start in range(len(ws)):
        joined = ""
        for word in ws[start:]:
            joined += word
            if joined == target:
                return True
            if not target.startswith(joined):
                break
    return False


def _exactly(name: str, program: str) -> bool:
    return "".join(words(name)) == program.replace("_", "")


def stem(filename: str) -> str:
    for suffix in SOURCE_SUFFIXES:
        if filename.endswith(suffix):
            return filename[: -len(suffix)]
    return filename


def is_program_file(path: str) -> bool:
    try:
        with open(path, "rb") as file:
            head = file.read(4)
    except OSError:
        return False
    return head in PROGRAM_MAGICS


def _inside(path: str, root: str) -> bool:
    real = os.path.realpath(path)
    return real == root or real.startswith(root.rstrip(os.sep) + os.sep)


def _link_refusal(path: str, root: str, guarded: list[str]) -> Optional[str]:
    """Why a link (or a path through one) may not be followed, or None."""
    real = os.path.realpath(path)
    for folder in guarded:
        if real == folder or real.startswith(folder.rstrip(os.sep) + os.sep):
            return _("a link into the grader's own build or sources")
    if not _inside(path, root):
        return _("a link to a file outside the submission")
    return None


def looks_like_student(folder: str, programs: list[str]) -> bool:
    """A student's folder holds, at its top, a source or an executable of a
    program, or a folder named after a program."""
    try:
        names = os.listdir(folder)
    except OSError:
        return False
    for name in names:
        if name in programs:
            return True
        if name.endswith(SOURCE_SUFFIXES) and matches(stem(name), programs):
            return True
    return False


@dataclass
class Gathered:
    """What PATH holds: the submissions, whether it is one student's, and
    the lines about the class's folder itself (what was not graded)."""
    submissions: list[Submission]
    single: bool
    notes: list[str] = field(default_factory=list)


def find(path: str, programs: list[str], guarded: list[str]) -> tuple[list[Submission], bool]:
    """The submissions that PATH holds, and whether it is one student's."""
    found = gather(path, programs, guarded)
    return found.submissions, found.single


def gather(path: str, programs: list[str], guarded: list[str], scratch: Optional[str] = None,
           size_limit: int = 0) -> Gathered:
    """The submissions that PATH holds. Every folder of a class is a
    student's, whatever its name, but for a Mac's __MACOSX and hidden
    folders (a name that begins with "."), which are named on a line;
    files beside the students' folders are named too. Archives in a
    student's folder are opened into scratch (when given) and graded as
    the student's. Students come in the order a French reader sorts their
    names."""
    root = os.path.realpath(path)
    if looks_like_student(root, programs):
        name = os.path.basename(root) or "student"
        return Gathered([student(root, name, programs, guarded, scratch, size_limit, [size_limit])], True)
    subs: list[Submission] = []
    notes: list[str] = []
    loose: list[str] = []
    texts: dict[str, list[Submission]] = {}
    # What the archives in all the students' folders may add up to.
    budget = [size_limit]
    for name in sorted(os.listdir(root), key=lambda n: sort_key(shown_name(n))):
        full = os.path.join(root, name)
        shown = shown_name(name)
        if name in JUNK_FOLDERS or name in JUNK_FILES:
            continue
        if name.startswith("."):
            if os.path.isdir(full):
                notes.append(_("%(folder)s: not graded, a hidden folder (its name begins with \".\")") % {"folder": shown})
            else:
                loose.append(shown)
            continue
        if os.path.islink(full):
            refusal = _link_refusal(full, root, guarded)
            if refusal:
                sub = Submission(shown, full, "nothing")
                sub.notes.append(_("%(file)s: refused, %(why)s") % {"file": shown, "why": refusal})
                _name_from_folder(sub, shown)
                subs.append(sub)
                continue
        if os.path.isdir(full):
            sub = student(os.path.realpath(full), shown, programs, guarded, scratch, size_limit, budget)
            _name_from_folder(sub, shown)
            subs.append(sub)
            if PLATFORM_FOLDER.fullmatch(shown) and PLATFORM_FOLDER.fullmatch(shown).group(3) == "onlinetext":
                texts.setdefault(sub.platform_id, []).append(sub)
        else:
            loose.append(shown)
    # A platform gives an online text in a folder of its own beside the
    # files' folder of the same participant: graded once, from the files.
    with_files = {s.platform_id for s in subs if s.platform_id and s not in texts.get(s.platform_id, [])}
    for number, pages in texts.items():
        if number in with_files:
            for page in pages:
                subs.remove(page)
                notes.append(_("%(folder)s: not graded, an online text beside the files handed in") % {"folder": page.student})
    if loose:
        notes.append(_("not used, beside the students' folders: %(files)s") % {"files": ", ".join(loose)})
    return Gathered(subs, False, notes)


def _name_from_folder(sub: Submission, shown: str) -> None:
    sub.name, sub.platform_id = platform_parts(shown)
    if sub.platform_id:
        sub.download = shown


def student(folder: str, name: str, programs: list[str], guarded: list[str], scratch: Optional[str] = None,
            size_limit: int = 0, budget: Optional[list[int]] = None) -> Submission:
    sub = Submission(shown_name(name), folder, "nothing")
    roots = [(folder, "")]
    files: list[tuple[str, str, bool]] = []  # (absolute path, shown, from an archive)
    skipped: list[str] = []
    for base, prefix in roots:
        from_archive = bool(prefix)
        for here, dirs, names in os.walk(base):
            rel = os.path.relpath(here, base)
            depth = 0 if rel == "." else rel.count(os.sep) + 1
            kept = []
            for d in sorted(dirs):
                shown_dir = prefix + os.path.normpath(os.path.join(rel, shown_name(d))) + "/"
                if d in JUNK_FOLDERS or os.path.islink(os.path.join(here, d)):
                    continue
                if d in SKIPPED_FOLDERS or d.startswith("."):
                    skipped.append(shown_dir)
                elif depth >= DEPTH:
                    skipped.append(shown_dir + " (too deep)")
                else:
                    kept.append(d)
            dirs[:] = kept
            for f in sorted(names):
                if f in JUNK_FILES or f.startswith("._"):
                    continue
                full = os.path.join(here, f)
                shown = prefix + os.path.normpath(os.path.join(rel, shown_name(f)))
                if not from_archive and scratch is not None and _archive().is_archive_name(f):
                    _open_archive(sub, full, shown, scratch, size_limit, roots, budget)
                    continue
                files.append((full, shown, from_archive))
    used: set[str] = set()
    sources = [(full, shown, arc) for full, shown, arc in files if shown.endswith(SOURCE_SUFFIXES)]
    top_files = [(full, shown) for full, shown, arc in files if not arc and os.sep not in shown]
    if sources:
        sub.submitted = "sources"
        _match_sources(sub, sources, programs, guarded, files)
        for entry in sub.entries.values():
            used.add(entry.shown)
            used.update(shown for _, shown in entry.others)
        used.update(_headers_used(sub, files))
        used.update(s for _, s, _ in sources)  # each named by a line of its own when not used
        unused_programs = [shown for _, shown in top_files if shown in programs]
        if unused_programs:
            sub.notes.append(_("executables beside the sources are not used: %(files)s") % {"files": ", ".join(unused_programs)})
            used.update(unused_programs)
    else:
        for full, f in top_files:
            if f not in programs:
                continue
            used.add(f)
            if os.path.islink(full):
                refusal = _link_refusal(full, folder, guarded)
                if refusal:
                    sub.refused[f] = refusal
                    continue
            try:
                info = os.stat(full)
            except OSError as error:
                sub.refused[f] = _("cannot be read (%(error)s)") % {"error": error.strerror}
                continue
            if not stat.S_ISREG(info.st_mode):
                sub.refused[f] = _("not a file")
            elif not info.st_mode & 0o111:
                sub.refused[f] = _("not executable")
            elif not is_program_file(full):
                sub.refused[f] = _("not a compiled program (a script, or a text file with the execute bit)")
            else:
                sub.entries[f] = Entry(f, full, f, "executable")
        if sub.entries or sub.refused:
            sub.submitted = "executables"
        for program, why in sorted(sub.refused.items()):
            sub.notes.append(_("%(file)s: refused, %(why)s") % {"file": program, "why": why})
    unused = [shown for _, shown, _ in files if shown not in used]
    if unused:
        sub.notes.append(_("not used: %(files)s") % {"files": ", ".join(unused)})
    if skipped:
        sub.notes.append(_("not looked into: %(files)s") % {"files": ", ".join(skipped)})
    return sub


def _archive():
    from . import archive
    return archive


def _open_archive(sub: Submission, path: str, shown: str, scratch: str, size_limit: int,
                  roots: list[tuple[str, str]], budget: Optional[list[int]] = None) -> None:
    """Opens an archive of a student's into a folder of the grader's own,
    with the rules of a class's archive; its files are then looked through
    as the student's, shown under the archive's name. budget: what the
    archives of the whole class may still write, lowered by what this one
    writes."""
    archive = _archive()
    limit = size_limit or archive.SIZE_LIMIT
    left = budget[0] if budget is not None and budget[0] > 0 else limit
    if budget is not None and budget[0] <= 0 and size_limit:
        sub.notes.append(_("%(file)s: not opened, the archives in the students' folders add up to more than "
                           "%(size)d MiB") % {"file": shown, "size": size_limit >> 20})
        return
    target = os.path.join(scratch, "opened-%d" % len(os.listdir(scratch)))
    os.makedirs(target)
    try:
        done = archive.extract(path, target, size_limit=min(limit, left), single=True)
    except archive.ArchiveRefused as error:
        if budget is not None:
            # An archive too large wrote up to what was left; another
            # refused (unreadable, say), what it wrote before.
            budget[0] -= min(limit, left) if error.code == archive.TOO_LARGE else _written(target)
        if left < limit and error.code == archive.TOO_LARGE:
            sub.notes.append(_("%(file)s: not opened, the archives in the students' folders add up to more than "
                               "%(size)d MiB") % {"file": shown, "size": limit >> 20})
        else:
            sub.notes.append(_("%(file)s: not opened, %(why)s") % {"file": shown, "why": error})
        return
    if budget is not None:
        budget[0] -= done.size
    sub.notes.extend(_("%(path)s: %(message)s") % {"path": shown, "message": line} for line in done.refused)
    sub.opened.append((target, shown))
    roots.append((target, shown + "/"))


def _written(folder: str) -> int:
    """The bytes of the files in folder."""
    total = 0
    for here, _folders, files in os.walk(folder):
        for name in files:
            try:
                total += os.lstat(os.path.join(here, name)).st_size
            except OSError:
                pass
    return total


_INCLUDE = re.compile(rb'^\s*#\s*include\s*"([^"]+)"', re.M)
_MAIN = re.compile(rb"\bmain\s*\(")
_COMMENTS = re.compile(rb"/\*.*?\*/|//[^\n]*|\"(?:\\.|[^\"\\\n])*\"", re.S)


def _code(path: str) -> bytes:
    """A source's text without its comments and string literals."""
    try:
        with open(path, "rb") as file:
            return _COMMENTS.sub(b" ", file.read(1 << 20))
    except OSError:
        return b""


def has_main(path: str) -> bool:
    return bool(_MAIN.search(_code(path)))


def includes(path: str) -> list[str]:
    """The file names a source includes with #include "...", as written."""
    try:
        with open(path, "rb") as file:
            text = file.read(1 << 20)
    except OSError:
        return []
    return [m.group(1).decode("utf-8", "replace") for m in _INCLUDE.finditer(text)]


def _headers_used(sub: Submission, files: list[tuple[str, str, bool]]) -> set[str]:
    """The headers (shown) that the sources graded include, from their own
    folder."""
    used = set()
    shown_of = {full: shown for full, shown, _ in files}
    for entry in sub.entries.values():
        for full in [entry.path] + [f for f, _ in entry.others]:
            for name in includes(full):
                header = os.path.normpath(os.path.join(os.path.dirname(full), name))
                if header in shown_of:
                    used.add(shown_of[header])
    return used


def _match_sources(sub: Submission, sources: list[tuple[str, str, bool]], programs: list[str],
                   guarded: list[str], files: list[tuple[str, str, bool]]) -> None:
    """Which source is which program. A program's folder (a folder named
    after it) is one program: its sources that match no program by their
    own names are compiled with the one that does, or together. A source
    with no main that matches no program (echange.c) is compiled with each
    program whose source, in the same folder, includes its header
    (#include "echange.h"). Files found in an archive of the student's are
    used only for the programs that no file outside one gives."""
    # candidates[program]: (path, shown, exact, in an archive, companions)
    candidates: dict[str, list[tuple[str, str, bool, bool, list[tuple[str, str]]]]] = {}
    by_folder: dict[tuple[str, str, bool], list[tuple[str, str, bool]]] = {}
    helpers: list[tuple[str, str]] = []
    for full, shown, in_archive in sources:
        found = matches(stem(os.path.basename(shown)), programs)
        exact = bool(found) and _exactly(stem(os.path.basename(shown)), found[0])
        if len(found) > 1:
            sub.notes.append(_("%(file)s: ambiguous, it could be %(programs)s; not used") % {"file": shown, "programs": _(" or ").join(found)})
            continue
        if os.path.islink(full):
            refusal = _link_refusal(full, sub.folder, guarded) if not in_archive else None
            if refusal:
                sub.notes.append(_("%(file)s: refused, %(why)s") % {"file": shown, "why": refusal})
                if found:
                    sub.refused.setdefault(found[0], refusal)
                continue
        if found:
            candidates.setdefault(found[0], []).append((full, shown, exact, in_archive, []))
            continue
        # The folders it is in, nearest first.
        for part in reversed(os.path.dirname(shown).split(os.sep)):
            if part and part != ".":
                by_part = matches(stem(part), programs)
                if len(by_part) == 1:
                    key = (by_part[0], os.path.dirname(full), _exactly(stem(part), by_part[0]))
                    by_folder.setdefault(key, []).append((full, shown, in_archive))
                    break
        else:
            helpers.append((full, shown))
    for (program, folder, exact), group in by_folder.items():
        same = [c for c in candidates.get(program, []) if os.path.dirname(c[0]) == folder]
        if len(same) == 1:
            same[0][4].extend((f, s) for f, s, _ in group)
            continue
        with_main = [g for g in group if has_main(g[0])]
        first = with_main[0] if len(with_main) == 1 else group[0]
        others = [(f, s) for f, s, _ in group if f != first[0]]
        candidates.setdefault(program, []).append((first[0], first[1], exact, first[2], others))
    for program in programs:
        files_of = candidates.get(program, [])
        if not files_of:
            continue
        if any(not c[3] for c in files_of) and any(c[3] for c in files_of):
            outside = [c for c in files_of if not c[3]]
            sub.notes.append(_("%(program)s: graded from the files outside the archives; not used: %(files)s") % {
                "program": program, "files": ", ".join(c[1] for c in files_of if c[3])})
            files_of = outside
        sub.refused.pop(program, None)
        chosen = files_of[0] if len(files_of) == 1 else None
        if chosen is None:
            exact = [f for f in files_of if f[2]]
            if len(exact) == 1:
                chosen = exact[0]
                sub.notes.append(_("%(program)s: graded from %(file)s; not used: %(others)s") % {
                    "program": program, "file": chosen[1], "others": ", ".join(f[1] for f in files_of if f is not chosen)})
            else:
                sub.notes.append(_("%(program)s: ambiguous, several files could be it: %(files)s; none used") % {
                    "program": program, "files": ", ".join(f[1] for f in files_of)})
                sub.refused[program] = _("several files could be it (%(files)s)") % {
                    "files": ", ".join(f[1] for f in files_of)}
                continue
        full, shown, _exact, _outside, others = chosen
        language = _language(full)
        sub.entries[program] = Entry(program, full, shown, language,
                                     [o for o in others if _language(o[0]) == language])
    # The helpers: linked with the programs that include their header.
    for full, shown in helpers:
        if has_main(full):
            sub.notes.append(_("%(file)s: matches no program; not used") % {"file": shown})
            continue
        header_stem = stem(os.path.basename(full))
        users = []
        for entry in sub.entries.values():
            if entry.language == "executable" or _language(full) != entry.language \
                    or os.path.dirname(entry.path) != os.path.dirname(full):
                continue
            wanted = {os.path.splitext(os.path.basename(n))[0] for n in includes(entry.path)
                      if n.endswith(HEADER_SUFFIXES)}
            if header_stem in wanted:
                entry.others.append((full, shown))
                users.append(entry.program)
        if users:
            sub.notes.append(ngettext("%(file)s: compiled with %(programs)s, which includes its header",
                                      "%(file)s: compiled with %(programs)s, which include its header", len(users))
                             % {"file": shown, "programs": ", ".join(users)})
        else:
            sub.notes.append(_("%(file)s: matches no program, and no program beside it includes its header; not "
                               "used") % {"file": shown})


def _language(path: str) -> str:
    return "c" if path.endswith(C_SUFFIXES) else "c++"

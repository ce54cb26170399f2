"""The language of everything the grader says to a teacher or a student.

Every text meant for a reader is written in English in the code, wrapped in
_() (or ngettext() where a number chooses the form), and translated through
Python's gettext from the catalogs in grader/locale/LANG/LC_MESSAGES/grade.po.
A text built at import time is marked with N_() and translated where it is
shown, since the language is only known once the command line is read.

The language, in this order:
  1. --lang fr or --lang en (set_language);
  2. else the environment, as gettext reads it: the first of LANGUAGE,
     LC_ALL, LC_MESSAGES and LANG that is set and not empty; its entries
     (LANGUAGE may list several, separated by ":") are read in turn, and the
     first whose language is French or English is taken ("fr_FR.UTF-8" is
     French, "en_GB" English);
  3. else French: the grader's readers are French, and a locale that names
     no language the grader speaks ("C", "POSIX", "de_DE", none at all) says
     nothing about what they read.

A catalog is read from its compiled .mo beside its .po when that is there
and not older (the installed grader, whose .mo the build compiles); else its
.po is compiled in memory, so that a fresh clone speaks French without any
build or package. The compiler is here too, in plain Python: run as
    python3 grader/i18n.py SOURCE.po TARGET.mo
it writes the .mo that the build installs.
"""

from __future__ import annotations

import ast
import gettext
import io
import os
import re
import struct
import sys
from typing import Mapping, Optional

DOMAIN = "grade"
LANGUAGES = ("fr", "en")
DEFAULT = "fr"
# English is the language of the code's own texts: it needs no catalog.
SOURCE_LANGUAGE = "en"
LOCALE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "locale")
ENVIRONMENT = ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")

_chosen: Optional[str] = None
_catalogs: dict[str, gettext.NullTranslations] = {}


def language_of(entry: str) -> Optional[str]:
    """The grader's language that a locale name names ("fr_CA.UTF-8@euro"
    is fr), or None ("C", "POSIX", a language the grader does not speak)."""
    name = entry.strip().split(".")[0].split("@")[0]
    lang = name.replace("-", "_").split("_")[0].lower()
    return lang if lang in LANGUAGES else None


def language_from_environment(environ: Mapping[str, str] = os.environ) -> str:
    for variable in ENVIRONMENT:
        value = environ.get(variable, "")
        if value:
            for entry in value.split(":"):
                lang = language_of(entry)
                if lang:
                    return lang
            break
    return DEFAULT


def set_language(lang: Optional[str]) -> None:
    """Chooses the language (one of LANGUAGES), or None for the environment's."""
    global _chosen
    if lang is not None and lang not in LANGUAGES:
        raise ValueError("unknown language: %r" % lang)
    _chosen = lang


def language_in_arguments(argv: list[str]) -> Optional[str]:
    """The value of --lang in a command line, read before the parser runs
    so that --help and the parser's own errors are in that language too.
    None when absent, or when it names no language (the parser says so)."""
    for i, arg in enumerate(argv):
        if arg == "--":
            break
        value = None
        if arg == "--lang" and i + 1 < len(argv):
            value = argv[i + 1]
        elif arg.startswith("--lang="):
            value = arg[len("--lang="):]
        if value in LANGUAGES:
            return value
    return None


def language() -> str:
    return _chosen if _chosen is not None else language_from_environment()


def catalog(lang: Optional[str] = None) -> gettext.NullTranslations:
    lang = lang or language()
    if lang not in _catalogs:
        _catalogs[lang] = _load(lang)
    return _catalogs[lang]


def _load(lang: str) -> gettext.NullTranslations:
    if lang == SOURCE_LANGUAGE:
        return gettext.NullTranslations()
    folder = os.path.join(LOCALE_DIR, lang, "LC_MESSAGES")
    po, mo = os.path.join(folder, DOMAIN + ".po"), os.path.join(folder, DOMAIN + ".mo")
    try:
        if os.path.exists(mo) and (not os.path.exists(po) or os.path.getmtime(mo) >= os.path.getmtime(po)):
            with open(mo, "rb") as f:
                return gettext.GNUTranslations(f)
        with open(po, encoding="utf-8") as f:
            return gettext.GNUTranslations(io.BytesIO(compile_catalog(read_po(f.read()))))
    except OSError:
        return gettext.NullTranslations()


def _(message: str) -> str:
    return catalog().gettext(message)


def ngettext(singular: str, plural: str, n: int) -> str:
    return catalog().ngettext(singular, plural, n)


def pgettext(context: str, message: str) -> str:
    """A text that is data rather than code (a case's title, a program's
    description), looked up under its context."""
    return catalog().pgettext(context, message)


# The decimal separator of each language's numbers.
DECIMAL_POINT = {"fr": ",", "en": "."}


def decimal(value: float, form: str = "%g") -> str:
    """A number as the reader writes it: 0,5 in French, 0.5 in English."""
    return (form % value).replace(".", DECIMAL_POINT.get(language(), "."))


def N_(message: str) -> str:
    """Marks a text for the catalog without translating it yet."""
    return message


# argparse's own texts, for a --help and the command line's errors in the
# reader's language: argparse looks each up through its module's _() and
# ngettext(), which translate_argparse() points at the grader's catalog.
ARGPARSE_TEXTS = [
    N_("usage: "), N_("positional arguments"), N_("options"), N_("show this help message and exit"),
    N_("%(prog)s: error: %(message)s\n"), N_("argument %(argument_name)s: %(message)s"),
    N_("expected one argument"), N_("expected at least one argument"), N_("expected at most one argument"),
    N_("invalid %(type)s value: %(value)r"), N_("invalid choice: %(value)r (choose from %(choices)s)"),
    N_("the following arguments are required: %s"), N_("unrecognized arguments: %s"),
    N_("ambiguous option: %(option)s could match %(matches)s"), N_("not allowed with argument %s"),
    N_("one of the arguments %s is required"), N_("can't open '%(filename)s': %(error)s"),
    N_("ignored explicit argument %r"),
]
ARGPARSE_PLURALS = [("expected %s argument", "expected %s arguments")]


def translate_argparse() -> None:
    import argparse
    argparse._ = _  # type: ignore[attr-defined]
    argparse.ngettext = ngettext  # type: ignore[attr-defined]


# --- the catalogs' sources and their compiled form --------------------------

class CatalogError(ValueError):
    pass


def read_po(text: str) -> dict[object, object]:
    """The messages of a .po file: msgid -> msgstr, or (msgid, msgid_plural)
    -> [msgstr[0], msgstr[1], ...]; a msgctxt joins its msgid as gettext
    looks it up ("context\x04msgid"). The header is the entry of msgid "".
    Entries marked fuzzy, and those not translated, are left out, as msgfmt
    leaves them out."""
    entries: list[dict[str, object]] = []
    entry: dict[str, object] = {}
    fuzzy = False
    field: Optional[str] = None
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.strip()
        if not line:
            continue
        if line.startswith("#"):
            if line.startswith("#,") and "fuzzy" in line:
                fuzzy = True
            continue
        word, _space, rest = line.partition(" ")
        if line.startswith('"'):
            if field is None:
                raise CatalogError("line %d: a string that continues nothing" % number)
            rest = line
        elif word in ("msgctxt", "msgid", "msgid_plural", "msgstr") or re.fullmatch(r"msgstr\[\d+\]", word):
            if word in ("msgctxt", "msgid") and any(k.startswith("msgstr") for k in entry):
                entries.append(entry)
                entry = {}
            if word in ("msgctxt", "msgid") and not entry:
                entry["fuzzy"], fuzzy = fuzzy, False
            field = word
        else:
            raise CatalogError("line %d: unknown keyword %r" % (number, word))
        rest = rest.strip()
        if len(rest) >= 2 and rest[0] == rest[-1] == '"' and "\\" not in rest and '"' not in rest[1:-1]:
            piece = rest[1:-1]  # most strings: no escape to read
        else:
            try:
                piece = ast.literal_eval(rest)
            except (SyntaxError, ValueError):
                piece = None
        if not isinstance(piece, str):
            raise CatalogError("line %d: not a quoted string" % number)
        entry[field] = str(entry.get(field, "")) + piece
    if entry:
        entries.append(entry)

    messages: dict[object, object] = {}
    for entry in entries:
        if entry.get("fuzzy") or "msgid" not in entry:
            continue
        msgid = str(entry["msgid"])
        if "msgctxt" in entry:
            msgid = str(entry["msgctxt"]) + "\x04" + msgid
        if "msgid_plural" in entry:
            forms = sorted((int(k[len("msgstr["):-1]), str(v)) for k, v in entry.items() if k.startswith("msgstr["))
            strings = [v for _i, v in forms]
            if strings and all(strings):
                messages[(msgid, str(entry["msgid_plural"]))] = strings
        elif entry.get("msgstr") or msgid == "":
            messages[msgid] = str(entry.get("msgstr", ""))
    return messages


def compile_catalog(messages: dict[object, object]) -> bytes:
    """The .mo form of read_po's messages, as GNU msgfmt lays it out: the
    keys sorted, the originals' table, the translations' table, the strings."""
    pairs: list[tuple[bytes, bytes]] = []
    for key, value in messages.items():
        if isinstance(key, tuple):
            assert isinstance(value, list)
            original = (key[0] + "\0" + key[1]).encode("utf-8")
            translated = "\0".join(value).encode("utf-8")
        else:
            assert isinstance(key, str) and isinstance(value, str)
            original, translated = key.encode("utf-8"), value.encode("utf-8")
        pairs.append((original, translated))
    pairs.sort()
    count = len(pairs)
    originals_at = 7 * 4
    translations_at = originals_at + count * 8
    strings_at = translations_at + count * 8
    table_o, table_t, strings = [], [], bytearray()
    for original, _translated in pairs:
        table_o.append((len(original), strings_at + len(strings)))
        strings += original + b"\0"
    for _original, translated in pairs:
        table_t.append((len(translated), strings_at + len(strings)))
        strings += translated + b"\0"
    out = bytearray(struct.pack("<7I", 0x950412DE, 0, count, originals_at, translations_at, 0, 0))
    for length, offset in table_o + table_t:
        out += struct.pack("<2I", length, offset)
    return bytes(out + strings)


def main(argv: list[str]) -> int:
    if len(argv) != 2:
        print("usage: i18n.py SOURCE.po TARGET.mo", file=sys.stderr)
        return 2
    source, target = argv
    try:
        with open(source, encoding="utf-8") as f:
            compiled = compile_catalog(read_po(f.read()))
    except (OSError, CatalogError) as e:
        print("i18n.py: %s: %s" % (source, e), file=sys.stderr)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
    with open(target + ".tmp", "wb") as f:
        f.write(compiled)
    os.replace(target + ".tmp", target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

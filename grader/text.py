"""Escaping: whatever a student's program wrote (and whatever a student
named a file or a folder) reaches the terminal and the pages only as
visible characters, never as control bytes or escape sequences."""

from __future__ import annotations

import html
import unicodedata

from .i18n import _


def as_bytes(value: str) -> bytes:
    """The bytes of a string kept as one code point per byte."""
    return value.encode("latin-1", errors="replace")


def _pieces(data: bytes):
    """(kind, text) pieces of bytes: "text" for printable characters (UTF-8
    decoded), "newline", "tab", "space", or "byte" for anything else, its
    text the escape \\xNN."""
    i = 0
    n = len(data)
    while i < n:
        b = data[i]
        if b == 0x0A:
            yield "newline", "\\n"
            i += 1
        elif b == 0x09:
            yield "tab", "\\t"
            i += 1
        elif b == 0x20:
            yield "space", " "
            i += 1
        elif 0x20 < b < 0x7F:
            yield "text", chr(b)
            i += 1
        elif b >= 0xC2:
            # A UTF-8 sequence, if it is one and prints.
            length = 2 if b < 0xE0 else 3 if b < 0xF0 else 4
            chunk = data[i:i + length]
            try:
                char = chunk.decode("utf-8")
            except UnicodeDecodeError:
                char = ""
            if char and unicodedata.category(char)[0] not in "CZ" or char == "\u00a0":
                yield ("text", char) if char != "\u00a0" else ("byte", "\\u00a0")
                i += length
            else:
                yield "byte", "\\x%02x" % b
                i += 1
        else:
            yield "byte", "\\r" if b == 0x0D else "\\x%02x" % b
            i += 1


def quoted(value: str | bytes, limit: int = 200) -> str:
    """Bytes in double quotes, on one line, escaped: for the terminal."""
    data = value if isinstance(value, bytes) else as_bytes(value)
    out = []
    size = 0
    for kind, text in _pieces(data):
        if kind == "text":
            text = text.replace("\\", "\\\\").replace('"', '\\"')
        out.append(text)
        size += len(text)
        if size > limit:
            return '"' + "".join(out)[:limit] + '"...'
    return '"' + "".join(out) + '"'


def plain(value: str) -> str:
    """A name or a line of words, its control characters escaped."""
    out = []
    for char in value:
        if unicodedata.category(char)[0] == "C" or char in "\u2028\u2029":
            out.append("\\x%02x" % ord(char) if ord(char) < 0x100 else "\\u%04x" % ord(char))
        else:
            out.append(char)
    return "".join(out)


def html_bytes(value: str | bytes, mark: int = -1) -> str:
    """Bytes as HTML for a <pre>: new lines shown as a mark then a line
    break, a space that ends a line or the text shown as a visible space,
    other invisible bytes as escapes; the byte at offset mark (if any) and
    what follows it on its line are wrapped in <mark>."""
    data = value if isinstance(value, bytes) else as_bytes(value)
    pieces = list(_pieces(data))
    out = []
    at = 0
    marking = False
    for index, (kind, text) in enumerate(pieces):
        width = len(text.encode("utf-8")) if kind == "text" else 1
        if not marking and mark >= 0 and at <= mark < at + width:
            out.append('<mark>')
            marking = True
        if kind == "newline":
            if marking:
                out.append('<span class="nl">\u21b5</span></mark>\n')
                marking = False
                mark = -1
            else:
                out.append('<span class="nl">\u21b5</span>\n')
        elif kind == "space":
            following = pieces[index + 1][0] if index + 1 < len(pieces) else "end"
            out.append('<span class="sp">\u2423</span>' if following in ("newline", "end") else " ")
        elif kind == "tab":
            out.append('<span class="esc">\\t</span>')
        elif kind == "byte":
            out.append('<span class="esc">%s</span>' % html.escape(text))
        else:
            out.append(html.escape(text))
        at += width
    if mark >= 0 and not marking and mark >= at:
        # The difference is past the end: the text stops short.
        out.append('<mark class="end">%s</mark>' % html.escape(_("(ends here)")))
    elif marking:
        out.append('</mark>')
    return "".join(out)

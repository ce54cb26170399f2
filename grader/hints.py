"""Plain words for how a run ended and for the common faults of a first
course that a difference shows: a final new line missing or extra, a space
missing or extra at the end of a prompt, accents, upper and lower case,
extra lines such as debug prints, output on standard error."""

from __future__ import annotations

import re
import signal as signals
import unicodedata
from typing import Optional

from .i18n import N_, _, decimal, ngettext
from .records import Difference, Run
from .text import as_bytes, quoted

SIGNAL_WORDS = {
    signals.SIGFPE: N_("a division by zero"),
    signals.SIGSEGV: N_("an access to memory it does not own (an index out of its array, a bad pointer, "
                        "or a stack too deep)"),
    signals.SIGBUS: N_("an access to memory it does not own"),
    signals.SIGABRT: N_("abort(), as a failed assert() does"),
    signals.SIGILL: N_("an illegal instruction"),
    signals.SIGKILL: N_("a kill that cannot be caught"),
    signals.SIGTERM: N_("a request to terminate"),
    signals.SIGPIPE: N_("a write into a pipe whose reader had gone"),
    signals.SIGXFSZ: N_("its limit of file size"),
    signals.SIGINT: N_("an interrupt"),
    signals.SIGHUP: N_("a hang-up"),
    signals.SIGALRM: N_("an alarm"),
    signals.SIGTRAP: N_("a trap"),
    signals.SIGSYS: N_("a forbidden system call"),
}

# The kinds of cases, in words: a page's titles and the terminal's columns.
KIND_WORDS = {
    "described": N_("as described"),
    "implementer": N_("left to the implementer"),
    "mended": N_("mended"),
    "streams": N_("streams"),
}
KIND_SHORT = {
    "described": N_("as described"),
    "implementer": N_("implementer"),
    "mended": N_("mended"),
    "streams": N_("streams"),
}


def kind_words(kind: str) -> str:
    return _(KIND_WORDS[kind]) if kind in KIND_WORDS else kind


def kind_short(kind: str) -> str:
    return _(KIND_SHORT[kind]) if kind in KIND_SHORT else kind


def signal_name(number: int) -> str:
    try:
        return signals.Signals(number).name
    except ValueError:
        return _("signal %(number)d") % {"number": number}


def signal_words(number: int) -> str:
    """"stopped by a division by zero (SIGFPE)"."""
    what = SIGNAL_WORDS.get(number)
    name = signal_name(number)
    if what:
        return _("stopped by %(what)s (%(signal)s)") % {"what": _(what), "signal": name}
    return _("stopped by %(signal)s") % {"signal": name}


def computing_words(cpu_limit: float) -> str:
    """A program over its processor budget, in the same words however it was
    stopped: by the runner as it watched the time, by the kernel's SIGXCPU,
    or by the wall clock far beyond the budget. Which of them comes first
    depends on the machine's load, never on the program."""
    if cpu_limit:
        return _("still computing after %(seconds)s s of processor time: a loop that never ends?") % {
            "seconds": decimal(cpu_limit)}
    return _("still computing when its processor time ran out: a loop that never ends?")


def ended_words(run: Run, cpu_limit: float = 0, output_cap: int = 0) -> str:
    """How a run ended, in words, or "" when it simply exited. cpu_limit is
    the case's budget, for a run that does not say its own."""
    cpu_limit = run.cpu_limit or cpu_limit
    if run.ended in ("computing", "time_limit") or run.signal == signals.SIGXCPU:
        return computing_words(cpu_limit)
    if run.ended == "waiting":
        return _("stopped as it sat waiting, neither reading, writing nor computing: for input that had ended, "
                 "for a reader that had gone, or for an answer to a prompt not yet shown?")
    if run.ended == "too_much_output":
        if output_cap:
            return _("too much output: stopped after %(size)s; a loop that never ends?") % {
                "size": size_words(output_cap)}
        return _("too much output: stopped at the cap on what it may write; a loop that never ends?")
    if run.ended == "signalled" or run.signal:
        return signal_words(run.signal)
    return ""


def ended_sentence(run: Run, cpu_limit: float = 0, output_cap: int = 0) -> str:
    """ended_words as a sentence of its own about the program, or ""."""
    cpu_limit = run.cpu_limit or cpu_limit
    if run.ended in ("computing", "time_limit", "waiting", "too_much_output") or run.signal == signals.SIGXCPU:
        words = ended_words(run, cpu_limit, output_cap)
        return words[:1].upper() + words[1:] + ("" if words.endswith(("?", ".")) else ".")
    if run.ended == "signalled" or run.signal:
        what = SIGNAL_WORDS.get(run.signal)
        name = signal_name(run.signal)
        if what:
            return _("The program was stopped by %(what)s (%(signal)s).") % {"what": _(what), "signal": name}
        return _("The program was stopped by %(signal)s.") % {"signal": name}
    return ""


# The runner's own words for a failed check, as its test reports them: a
# closed set, each said again in the reader's language. A run's end (still
# computing, killed by SIGXCPU, not ending, too much output) restates what
# the run's record says; restates() tells them, so that a page shows that
# end once, in the same words however the run was stopped.
_PROGRAM = r"(?:(?P<program>[A-Za-z0-9_]+) )?"
_RUN_ENDS = [
    re.compile(r"^" + _PROGRAM + r"still computing after (?P<seconds>[0-9.e+]+) s of processor time$"),
    re.compile(r"^" + _PROGRAM + r"was killed by signal (?P<signal>[0-9]+)$"),
    re.compile(r"^" + _PROGRAM + r"did not end within (?P<seconds>[0-9.e+]+) s(?P<how>.*)$"),
    re.compile(r"^" + _PROGRAM + r"wrote more than (?P<bytes>[0-9]+) bytes$"),
]
_STANDARD_ERROR_LINE = re.compile(r'^expected one line on standard error naming (?P<program>\S+), got (?P<text>".*")$',
                                  re.S)
_STANDARD_ERROR_NAME = re.compile(r'^the line on standard error does not name (?P<program>\S+): (?P<text>".*")$',
                                  re.S)
_STANDARD_ERROR_TEXT = re.compile(r'^wrote on standard error: (?P<text>".*")$', re.S)


def restates_the_end(message: str) -> bool:
    """Whether a failure's words only say how a run ended."""
    return any(pattern.match(message) for pattern in _RUN_ENDS)


def failure_words(message: str, cpu_limit: float = 0, output_cap: int = 0) -> str:
    """A failure the runner reported, in the reader's language; a check's
    own words that the runner did not write stay as they are."""
    for pattern in _RUN_ENDS:
        match = pattern.match(message)
        if not match:
            continue
        facts = match.groupdict()
        if "signal" in facts:
            number = int(facts["signal"])
            words = computing_words(cpu_limit) if number == signals.SIGXCPU else signal_words(number)
        elif "bytes" in facts:
            words = ended_words(Run(ended="too_much_output"), 0, int(facts["bytes"]))
        elif "how" in facts:
            words = ended_words(Run(ended="waiting"))
        else:
            words = computing_words(float(facts["seconds"]))
        return _("%(program)s: %(words)s") % {"program": facts["program"], "words": words} \
            if facts.get("program") else words
    match = _STANDARD_ERROR_LINE.match(message)
    if match:
        return _("one line on standard error naming %(program)s is expected; it wrote %(text)s") % match.groupdict()
    match = _STANDARD_ERROR_NAME.match(message)
    if match:
        return _("the line on standard error does not name %(program)s: %(text)s") % match.groupdict()
    match = _STANDARD_ERROR_TEXT.match(message)
    if match:
        return _("it wrote on standard error: %(text)s") % match.groupdict()
    return message


def size_words(n: int) -> str:
    for unit, size in ((N_("%(count)d GiB"), 1 << 30), (N_("%(count)d MiB"), 1 << 20), (N_("%(count)d KiB"), 1 << 10)):
        if n >= size and n % size == 0:
            return _(unit) % {"count": n // size}
    return ngettext("%(count)d byte", "%(count)d bytes", n) % {"count": n}


def _strip_accents(text: str) -> str:
    return "".join(c for c in unicodedata.normalize("NFD", text) if not unicodedata.combining(c))


def _line_before(data: bytes, offset: int) -> bytes:
    start = data.rfind(b"\n", 0, offset) + 1
    return data[start:offset]


def hints(difference: Difference, run: Optional[Run] = None) -> list[str]:
    """The hints a difference gives, most specific first; [] when none fits.
    Only a difference whose texts are whole (not a window) gets hints that
    compare whole texts."""
    found: list[str] = []
    expected = as_bytes(difference.expected)
    actual = as_bytes(difference.actual)
    whole = difference.expected_start == 0 and difference.expected_size in (None, len(expected)) \
        and difference.actual_size in (None, len(actual))
    if difference.what == "status":
        if run is not None and (run.signal or run.ended not in ("exited", "")):
            return []
        if difference.expected == "0":
            found.append(_("it ended with status %(status)s where 0 is expected: main should end with return 0")
                         % {"status": difference.actual})
        return found
    if difference.what == "stderr":
        if not expected and actual:
            first = actual.split(b"\n", 1)[0]
            found.append(_("it wrote on standard error (%(text)s): the exercise writes only on standard output")
                         % {"text": quoted(first, 80)})
        return found
    # Standard output.
    offset = difference.offset - difference.expected_start
    if whole:
        if actual == expected + b"\n":
            found.append(_("an extra new line at the end: the exercise's last line ends without one"))
        elif expected == actual + b"\n":
            found.append(_("the final new line is missing: end the last line with \\n"))
        elif actual.rstrip(b"\n") == expected.rstrip(b"\n"):
            found.append(_("only the number of new lines at the end differs"))
    if 0 <= offset <= len(expected):
        e_rest, a_rest = expected[offset:], actual[offset:]
        before = _line_before(expected, offset)
        if e_rest[:1] == b" " and _goes_on(e_rest[1:], a_rest):
            found.append((_("a space is missing after %(text)s: a prompt ends with a space, and the answer is "
                            "typed after it") if before.rstrip().endswith(b":") else
                          _("a space is missing after %(text)s")) % {"text": quoted(before, 60)})
        elif a_rest[:1] == b" " and _goes_on(a_rest[1:], e_rest):
            found.append(_("an extra space after %(text)s") % {"text": quoted(before, 60)})
    if whole and not found:
        try:
            a_text = actual.decode("utf-8")
        except UnicodeDecodeError:
            a_text = None
        e_text = expected.decode("latin-1")
        if a_text is not None and a_text != e_text and any(ord(c) > 127 for c in a_text) \
                and _strip_accents(a_text) == e_text:
            found.append(_("accents: the messages are written without accents (e, not \u00e9)"))
        elif actual.lower() == expected.lower():
            found.append(_("upper and lower case differ: every letter is written as the exercise writes it"))
        elif actual.split() == expected.split():
            found.append(_("only spaces or new lines differ"))
        else:
            e_lines, a_lines = expected.split(b"\n"), actual.split(b"\n")
            if len(a_lines) > len(e_lines) and _subsequence(e_lines, a_lines):
                extra = [l for l in _extra(e_lines, a_lines)]
                found.append(ngettext("%(count)d extra line, such as a debug print: %(line)s",
                                      "%(count)d extra lines, such as a debug print: %(line)s", len(extra))
                             % {"count": len(extra), "line": quoted(extra[0], 80)})
            elif _inserted(expected, actual, offset):
                extra_text = _inserted(expected, actual, offset)
                found.append(_("extra text, such as a debug print: %(text)s") % {"text": quoted(extra_text, 80)})
            elif len(e_lines) > len(a_lines) and _subsequence(a_lines, e_lines):
                missing = [l for l in _extra(a_lines, e_lines)]
                found.append(ngettext("%(count)d line missing: %(line)s",
                                      "%(count)d lines missing, the first %(line)s", len(missing))
                             % {"count": len(missing), "line": quoted(missing[0], 80)})
    if not actual and run is not None and run.err:
        found.append(_("nothing on standard output, but text on standard error: the results go to standard "
                       "output (printf, not fprintf(stderr, ...))"))
    return found


def _inserted(expected: bytes, actual: bytes, offset: int) -> bytes:
    """The text the program wrote at offset that the exercise does not,
    when the rest then goes on as expected (a debug print right after a
    prompt, on its line), or b"" when it is not that."""
    if not 0 <= offset <= len(expected) or len(actual) <= len(expected):
        return b""
    extra = len(actual) - len(expected)
    # The difference may be found a few bytes into the inserted text (it
    # begins as the expected text goes on): the earliest place on the line
    # where taking it out gives the expected text.
    line_start = expected.rfind(b"\n", 0, offset) + 1
    for start in range(line_start, offset + 1):
        if actual[:start] == expected[:start] and actual[start + extra:] == expected[start:]:
            return actual[start:start + extra]
    return b""


def _goes_on(rest: bytes, other: bytes) -> bool:
    """Whether other goes on as rest does for a few bytes (as far as both
    are known): a byte more or less, and then the same text."""
    k = min(10, len(rest), len(other))
    return rest[:k] == other[:k] and (k > 0 or not rest or not other)


def _subsequence(short: list[bytes], long: list[bytes]) -> bool:
    it = iter(long)
    return all(any(item == other for other in it) for item in short)


def _extra(short: list[bytes], long: list[bytes]) -> list[bytes]:
    """The lines of long that a greedy match leaves over short."""
    extra, i = [], 0
    for line in long:
        if i < len(short) and line == short[i]:
            i += 1
        else:
            extra.append(line)
    return extra

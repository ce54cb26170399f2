"""Plain words for how a run ended and for the common faults of a first
course that a difference shows: a final new line missing or extra, a space
missing or extra at the end of a prompt, accents, upper and lower case,
extra lines such as debug prints, output on standard error."""

from __future__ import annotations

import signal as signals
import unicodedata
from typing import Optional

from .records import Difference, Run
from .text import as_bytes, quoted

SIGNAL_WORDS = {
    signals.SIGFPE: "a division by zero",
    signals.SIGSEGV: "an access to memory it does not own (an index out of its array, a bad pointer, or a stack too deep)",
    signals.SIGBUS: "an access to memory it does not own",
    signals.SIGABRT: "abort(), as a failed assert() does",
    signals.SIGILL: "an illegal instruction",
    signals.SIGKILL: "a kill that cannot be caught",
    signals.SIGTERM: "a request to terminate",
    signals.SIGPIPE: "a write into a pipe whose reader had gone",
    signals.SIGXCPU: "its limit of processor time",
    signals.SIGXFSZ: "its limit of file size",
    signals.SIGINT: "an interrupt",
    signals.SIGHUP: "a hang-up",
    signals.SIGALRM: "an alarm",
    signals.SIGTRAP: "a trap",
    signals.SIGSYS: "a forbidden system call",
}


def signal_name(number: int) -> str:
    try:
        return signals.Signals(number).name
    except ValueError:
        return "signal %d" % number


def signal_words(number: int) -> str:
    """"stopped by a division by zero (SIGFPE)"."""
    what = SIGNAL_WORDS.get(number)
    name = signal_name(number)
    return "stopped by %s (%s)" % (what, name) if what else "stopped by %s" % name


def ended_words(run: Run, cpu_limit: float = 0, output_cap: int = 0) -> str:
    """How a run ended, in words, or "" when it simply exited. cpu_limit is
    the case's budget, for a run that does not say its own."""
    cpu_limit = run.cpu_limit or cpu_limit
    if run.ended == "computing":
        return ("still computing after %g s of processor time: a loop that never ends?" % cpu_limit
                if cpu_limit else "still computing when its processor time ran out: a loop that never ends?")
    if run.ended == "waiting":
        return ("stopped as it sat waiting, neither reading, writing nor computing: for input that had ended, "
                "for a reader that had gone, or for an answer to a prompt not yet shown?")
    if run.ended == "too_much_output":
        return ("too much output: stopped after %s" % size_words(output_cap) if output_cap
                else "too much output: stopped at the cap on what it may write") + "; a loop that never ends?"
    if run.ended == "time_limit":
        return "did not end within the time a run is given"
    if run.ended == "signalled" or run.signal:
        return signal_words(run.signal)
    return ""


def size_words(n: int) -> str:
    for unit, size in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if n >= size and n % size == 0:
            return "%d %s" % (n // size, unit)
    return "%d bytes" % n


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
            found.append("it ended with status %s where 0 is expected: main should end with return 0"
                         % difference.actual)
        return found
    if difference.what == "stderr":
        if not expected and actual:
            first = actual.split(b"\n", 1)[0]
            found.append("it wrote on standard error (%s): the exercise writes only on standard output" %
                         quoted(first, 80))
        return found
    # Standard output.
    offset = difference.offset - difference.expected_start
    if whole:
        if actual == expected + b"\n":
            found.append("an extra new line at the end: the exercise's last line ends without one")
        elif expected == actual + b"\n":
            found.append("the final new line is missing: end the last line with \\n")
        elif actual.rstrip(b"\n") == expected.rstrip(b"\n"):
            found.append("only the number of new lines at the end differs")
    if 0 <= offset <= len(expected):
        e_rest, a_rest = expected[offset:], actual[offset:]
        before = _line_before(expected, offset)
        if e_rest[:1] == b" " and _goes_on(e_rest[1:], a_rest):
            found.append("a space is missing after %s: a prompt ends with a space, and the answer is typed after it"
                         % quoted(before, 60) if before.rstrip().endswith(b":") else
                         "a space is missing after %s" % quoted(before, 60))
        elif a_rest[:1] == b" " and _goes_on(a_rest[1:], e_rest):
            found.append("an extra space after %s" % quoted(before, 60))
    if whole and not found:
        try:
            a_text = actual.decode("utf-8")
        except UnicodeDecodeError:
            a_text = None
        e_text = expected.decode("latin-1")
        if a_text is not None and a_text != e_text and any(ord(c) > 127 for c in a_text) \
                and _strip_accents(a_text) == e_text:
            found.append("accents: the messages are written without accents (e, not \u00e9)")
        elif actual.lower() == expected.lower():
            found.append("upper and lower case differ: every letter is written as the exercise writes it")
        elif actual.split() == expected.split():
            found.append("only spaces or new lines differ")
        else:
            e_lines, a_lines = expected.split(b"\n"), actual.split(b"\n")
            if len(a_lines) > len(e_lines) and _subsequence(e_lines, a_lines):
                extra = [l for l in _extra(e_lines, a_lines)]
                found.append("%d extra line%s, such as a debug print: %s" % (
                    len(extra), "s" if len(extra) > 1 else "", quoted(extra[0], 80)))
            elif _inserted(expected, actual, offset):
                extra_text = _inserted(expected, actual, offset)
                found.append("extra text, such as a debug print: %s" % quoted(extra_text, 80))
            elif len(e_lines) > len(a_lines) and _subsequence(a_lines, e_lines):
                missing = [l for l in _extra(a_lines, e_lines)]
                found.append("%d line%s missing, the first %s" % (
                    len(missing), "s" if len(missing) > 1 else "", quoted(missing[0], 80)))
    if not actual and run is not None and run.err:
        found.append("nothing on standard output, but text on standard error: the results go to standard output "
                     "(printf, not fprintf(stderr, ...))")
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

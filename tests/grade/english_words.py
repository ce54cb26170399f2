"""What a page left partly in English shows: English words in what a
reader sees of it. Used by the grader's French tests, on pages rendered
from records made up for them and on pages of a real run."""

import html
import re

# Words that no French text holds, and that an English page is full of:
# what a page left partly in English shows. Each is checked as a whole word.
ENGLISH = ["the", "of", "and", "is", "are", "was", "with", "without", "not", "passed", "differs", "differ",
           "expected", "written", "program", "student", "hint", "input", "output",
           "error", "line", "lines", "missing", "extra", "space", "stopped", "still", "computing", "compiled",
           "does", "submitted", "grades", "results", "beyond", "exercise", "described", "byte",
           "bytes", "marked", "kind", "whole", "first", "replay", "it", "wrote", "by", "at", "after", "before",
           "more", "which", "what", "every", "only", "new", "end", "ends", "files", "handed", "about",
           "warning", "warnings", "says", "mended", "streams", "implementer", "left", "status", "prompt",
           "waiting", "reading", "loop", "never", "zero", "memory", "access", "when", "than",
           "counted", "counts", "draw", "print", "prints", "play", "finds", "shows", "writes",
           "reader", "gone", "closed", "empty", "full", "stops", "value", "values", "number"]


def visible_text(page):
    """What a reader sees of a page: its text without tags, styles,
    quoted program output (pre) and code (the student's own files and
    commands), which are the same in every language."""
    page = re.sub(r"<style>.*?</style>", " ", page, flags=re.S)
    page = re.sub(r"<pre>.*?</pre>", " ", page, flags=re.S)
    page = re.sub(r"<code>.*?</code>", " ", page, flags=re.S)
    page = re.sub(r"<[^>]+>", " ", page)
    return html.unescape(page)


def english_words(text, names=()):
    """The words of ENGLISH in text, but for those in double quotes (what a
    program wrote, as a hint quotes it) and the names given."""
    words = set(re.findall(r"[A-Za-z]+", text))
    quoted = set(re.findall(r"[A-Za-z]+", " ".join(re.findall(r'"[^"]*"', text))))
    return sorted(w for w in words if w.lower() in ENGLISH and w not in quoted and w not in names)

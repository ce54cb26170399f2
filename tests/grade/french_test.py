#!/usr/bin/env python3
"""Tests of the grader's French: every text the grader's code marks for
translation has its French in the catalog, with the same placeholders; the
catalog compiles as msgfmt would; the language follows --lang, then the
locale, then French; and pages rendered from a student's records read in
French from their first line to their last, in English with English.

    french_test.py [BUILD_DIR] [unittest options]

With BUILD_DIR (a build tree of the suite), the titles of its cases and the
descriptions of its programs must have their French too.
"""

import ast
import gettext
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, ROOT)
sys.path.insert(0, HERE)

from grader import hints, i18n, report, terminal  # noqa: E402
from english_words import english_words, visible_text  # noqa: E402
from grader.records import (FAILED, PASSED, V_ABSENT, V_COMPILE_ERROR, V_PASSED, V_WRONG, Case,  # noqa: E402
                            CaseResult, Compiled, Difference, Program, ProgramResult, Results, Run, StudentResult)

BUILD = sys.argv.pop(1) if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else None
GRADER = os.path.join(ROOT, "grader")
PO = os.path.join(GRADER, "locale", "fr", "LC_MESSAGES", "grade.po")


def modules(folder):
    """Each Python module of folder, by name, with its parsed tree."""
    for name in sorted(os.listdir(folder)):
        if name.endswith(".py"):
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                yield name, ast.parse(f.read(), path)


def marked_texts(folder):
    """Every text the grader's modules mark: the literal arguments of _(),
    N_(), ngettext() and pgettext(), with where each is. A call whose text
    is not a literal is listed too: a catalog cannot know its text."""
    found, unknown = {}, []
    for name, tree in modules(folder):
        for node in ast.walk(tree):
            if not isinstance(node, ast.Call) or not isinstance(node.func, ast.Name):
                continue
            where = "%s:%d" % (name, node.lineno)
            func, args = node.func.id, node.args
            if func in ("_", "N_"):
                texts = args[:1]
            elif func == "ngettext":
                texts = args[:2]
            elif func == "pgettext":
                continue  # data looked up by context: the titles and descriptions, checked against a build
            else:
                continue
            if not texts or not all(isinstance(a, ast.Constant) and isinstance(a.value, str) for a in texts):
                # A variable given to _() holds a text marked elsewhere with
                # N_(); anything else (a text formatted, joined or chosen
                # before it is translated) is a text the catalog cannot have.
                if func == "_" and texts and isinstance(texts[0], (ast.Name, ast.Attribute, ast.Subscript)):
                    continue
                unknown.append(where)
                continue
            key = texts[0].value if func != "ngettext" else (texts[0].value, texts[1].value)
            found.setdefault(key, where)
    return found, unknown


def shadowed(folder):
    """The functions that call _() and also bind the name _ (a value thrown
    away, "a, _ = ..."): Python makes that _ local to the whole function,
    and its _() calls then fail."""
    found = []
    for name, tree in modules(folder):
        for function in ast.walk(tree):
            if not isinstance(function, (ast.FunctionDef, ast.AsyncFunctionDef, ast.Lambda)):
                continue
            calls, binds = _scope(function)
            if calls and binds:
                found.append("%s:%d %s" % (name, function.lineno, getattr(function, "name", "lambda")))
    return found


def _scope(function):
    """Whether a function calls _(), itself or in a function or lambda
    nested in it (which reads the _ of the function), and whether its own
    scope binds _: a nested function binds in a scope of its own, and so
    does a comprehension."""
    calls = any(isinstance(n, ast.Call) and isinstance(n.func, ast.Name) and n.func.id == "_"
                for n in ast.walk(function))
    binds = False
    stack = list(ast.iter_child_nodes(function))
    while stack:
        node = stack.pop()
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.Lambda, ast.ClassDef, ast.ListComp,
                             ast.SetComp, ast.DictComp, ast.GeneratorExp)):
            continue
        if isinstance(node, ast.Name) and node.id == "_" and isinstance(node.ctx, ast.Store) or \
                isinstance(node, ast.arg) and node.arg == "_":
            binds = True
        stack.extend(ast.iter_child_nodes(node))
    if isinstance(function, ast.Lambda):
        binds = binds or any(a.arg == "_" for a in function.args.args)
    return calls, binds


def placeholders(text):
    """The named placeholders of a text and its bare conversions, which a
    translation must keep (a %% is no placeholder)."""
    return sorted(re.findall(r"%\((\w+)\)[-#0 +]*\d*(?:\.\d+)?[diouxXeEfFgGcrsa]|%(?!%)(?!\()", text))


class Catalog(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(PO, encoding="utf-8") as f:
            cls.messages = i18n.read_po(f.read())
        cls.marked, cls.unknown = marked_texts(GRADER)
        for pair in i18n.ARGPARSE_PLURALS:
            cls.marked.setdefault(pair, "i18n.py")

    def test_every_marked_text_has_its_french(self):
        missing = []
        for key, where in sorted(self.marked.items(), key=lambda kv: kv[1]):
            if key not in self.messages:
                if isinstance(key, tuple):
                    missing.append('%s\n#, python-format\nmsgid %s\nmsgid_plural %s\nmsgstr[0] ""\nmsgstr[1] ""'
                                   % (where, json.dumps(key[0], ensure_ascii=False),
                                      json.dumps(key[1], ensure_ascii=False)))
                else:
                    missing.append('%s\nmsgid %s\nmsgstr ""' % (where, json.dumps(key, ensure_ascii=False)))
        self.assertEqual(missing, [], "texts without their French in the catalog; add to it:\n\n" +
                         "\n\n".join(missing))

    def test_the_catalog_holds_no_text_the_code_has_left(self):
        used = set(self.marked)
        left = [key for key in self.messages if key and not (isinstance(key, str) and "\x04" in key)
                and key not in used]
        self.assertEqual(left, [], "texts of the catalog that no code marks any more: take them out")

    def test_no_marked_call_without_a_literal_text(self):
        self.assertEqual(self.unknown, [], "_(), ngettext() or N_() given a text formatted, joined or chosen "
                         "before its translation (format the translation instead: _(\"...%(name)s...\") % {...})")

    def test_no_function_hides_the_translation_behind_a_local_underscore(self):
        self.assertEqual(shadowed(GRADER), [])
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "sample.py"), "w", encoding="utf-8") as f:
                f.write('def f(pair):\n    key, _ = pair\n    return _("x")\n\n'
                        'def g(pair):\n    key, _unused = pair\n    return _("x")\n\n'
                        'def h(pairs):\n    keys = [k for k, _ in pairs]\n    return _("x")\n\n'
                        'def i(pairs):\n    for key, _ in pairs:\n        pass\n    return lambda: _("x")\n')
            self.assertEqual(shadowed(folder), ["sample.py:1 f", "sample.py:13 i"])

    def test_the_extractor_tells_a_text_formatted_too_early(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "sample.py"), "w", encoding="utf-8") as f:
                f.write('a = _("kept %(n)d") % {"n": 1}\nb = _("early %d" % 2)\nc = _(WORDS[k])\n'
                        'd = ngettext("one", "many", 3)\ne = _("x" if a else "y")\nf = _(f"{a}")\n')
            found, unknown = marked_texts(folder)
        self.assertEqual(sorted(found, key=str), sorted(["kept %(n)d", ("one", "many")], key=str))
        self.assertEqual(unknown, ["sample.py:2", "sample.py:5", "sample.py:6"])

    def test_translations_keep_the_placeholders(self):
        wrong = []
        for key, value in self.messages.items():
            if key == "":
                continue
            originals = list(key) if isinstance(key, tuple) else [key]
            translations = value if isinstance(value, list) else [value]
            msgid = originals[0].split("\x04")[-1]
            want = placeholders(msgid)
            for text in translations:
                if "%(" in msgid or placeholders(text):
                    # A plural's singular form may leave out the count ("une ligne").
                    got = placeholders(text)
                    if got != want and not (isinstance(key, tuple) and set(got) <= set(want)):
                        wrong.append("%r -> %r" % (msgid, text))
        self.assertEqual(wrong, [])

    def test_french_plural_rule(self):
        header = self.messages[""]
        self.assertIn("Plural-Forms: nplurals=2; plural=(n > 1);", header)
        self.assertIn("charset=UTF-8", header)

    def test_the_compiled_catalog_reads_back_as_gettext_reads_msgfmt_output(self):
        compiled = i18n.compile_catalog(self.messages)
        catalog = gettext.GNUTranslations(io.BytesIO(compiled))
        for key, value in self.messages.items():
            if isinstance(key, tuple):
                self.assertEqual(catalog.ngettext(key[0], key[1], 1), value[0])
                self.assertEqual(catalog.ngettext(key[0], key[1], 2), value[1])
            elif key and "\x04" in key:
                context, message = key.split("\x04")
                self.assertEqual(catalog.pgettext(context, message), value)
            elif key:
                self.assertEqual(catalog.gettext(key), value)
        msgfmt = shutil.which("msgfmt")
        if msgfmt is None:
            return
        with tempfile.TemporaryDirectory() as scratch:
            theirs = os.path.join(scratch, "theirs.mo")
            subprocess.run([msgfmt, "--check-format", "-o", theirs, PO], check=True)
            with open(theirs, "rb") as f:
                reference = gettext.GNUTranslations(f)
            self.assertEqual(reference._catalog, catalog._catalog)


class ReadingPo(unittest.TestCase):
    def test_entries(self):
        text = r'''
msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=2; plural=(n > 1);\n"

# a comment
msgid "one "
"line"
msgstr "une "
"ligne"

#, fuzzy
msgid "unsure"
msgstr "pas sûr"

msgid "untranslated"
msgstr ""

msgctxt "case"
msgid "empty"
msgstr "vide"

#, python-format
msgid "%(count)d line"
msgid_plural "%(count)d lines"
msgstr[0] "%(count)d ligne"
msgstr[1] "%(count)d lignes"

msgid "quote \" and \\n"
msgstr "guillemet \" et \\n"
'''
        messages = i18n.read_po(text)
        self.assertEqual(messages["one line"], "une ligne")
        self.assertNotIn("unsure", messages)
        self.assertNotIn("untranslated", messages)
        self.assertEqual(messages["case\x04empty"], "vide")
        self.assertEqual(messages[("%(count)d line", "%(count)d lines")], ["%(count)d ligne", "%(count)d lignes"])
        self.assertEqual(messages['quote " and \\n'], 'guillemet " et \\n')
        catalog = gettext.GNUTranslations(io.BytesIO(i18n.compile_catalog(messages)))
        self.assertEqual([catalog.ngettext("%(count)d line", "%(count)d lines", n) for n in (0, 1, 2)],
                         ["%(count)d ligne", "%(count)d ligne", "%(count)d lignes"])

    def test_errors(self):
        for text in ('msgid "a"\nmsgstr b\n', '"lost"\n', 'msgid "a"\nmsgtxt "b"\n'):
            with self.subTest(text=text):
                with self.assertRaises(i18n.CatalogError):
                    i18n.read_po(text)


class Choice(unittest.TestCase):
    def tearDown(self):
        i18n.set_language(None)

    def test_the_locale(self):
        table = [
            ({}, "fr"),
            ({"LANG": "C"}, "fr"),
            ({"LC_ALL": "POSIX", "LANG": "en_US.UTF-8"}, "fr"),  # LC_ALL comes first, and says nothing
            ({"LANG": "C.UTF-8"}, "fr"),
            ({"LANG": "de_DE.UTF-8"}, "fr"),
            ({"LANG": "en_US.UTF-8"}, "en"),
            ({"LANG": "en"}, "en"),
            ({"LANG": "fr_CA.UTF-8"}, "fr"),
            ({"LC_MESSAGES": "en_GB.UTF-8", "LANG": "fr_FR.UTF-8"}, "en"),
            ({"LC_ALL": "fr_FR.UTF-8@euro", "LANG": "en_US"}, "fr"),
            ({"LANGUAGE": "de:en", "LANG": "fr_FR.UTF-8"}, "en"),
            ({"LANGUAGE": "fr:en", "LC_ALL": "en_US.UTF-8"}, "fr"),
            ({"LANGUAGE": "", "LANG": "en_US.UTF-8"}, "en"),
        ]
        for environ, lang in table:
            with self.subTest(environ=environ):
                self.assertEqual(i18n.language_from_environment(environ), lang)

    def test_the_command_line_first(self):
        table = [
            (["class.zip", "--lang", "en"], "en"),
            (["--lang=fr", "class.zip"], "fr"),
            (["class.zip"], None),
            (["--lang", "de"], None),
            (["--", "--lang", "en"], None),
        ]
        for argv, lang in table:
            with self.subTest(argv=argv):
                self.assertEqual(i18n.language_in_arguments(argv), lang)
        i18n.set_language("en")
        self.assertEqual(i18n._("Expected"), "Expected")
        i18n.set_language("fr")
        self.assertEqual(i18n._("Expected"), "Attendu")
        with self.assertRaises(ValueError):
            i18n.set_language("de")

    def test_numbers(self):
        i18n.set_language("fr")
        self.assertEqual(i18n.decimal(0.5), "0,5")
        self.assertIn("0,5 s", hints.computing_words(0.5))
        i18n.set_language("en")
        self.assertEqual(i18n.decimal(0.5), "0.5")


class RunEnds(unittest.TestCase):
    """How a run ended reads the same however it was stopped, and the
    runner's own words for a failure are said again in French."""

    def tearDown(self):
        i18n.set_language(None)

    def test_over_the_budget_reads_still_computing(self):
        for lang, words in (("fr", "encore en train de calculer après 10 s"),
                            ("en", "still computing after 10 s of processor time")):
            i18n.set_language(lang)
            said = {hints.ended_words(Run(ended="computing"), 10), hints.ended_words(Run(ended="time_limit"), 10),
                    hints.ended_words(Run(signal=24, ended="signalled"), 10)}
            self.assertEqual(len(said), 1, said)
            self.assertIn(words, said.pop())
            self.assertEqual(hints.failure_words("pgcd was killed by signal 24", 10),
                             hints.failure_words("pgcd still computing after 10 s of processor time"))

    def test_the_runners_words(self):
        i18n.set_language("fr")
        table = [
            ("pgcd still computing after 0.5 s of processor time",
             "pgcd : encore en train de calculer après 0,5 s de temps processeur"),
            ("pgcd was killed by signal 8", "pgcd : arrêté par une division par zéro (SIGFPE)"),
            ("copie did not end within 3 s after its input ended", "copie : arrêté alors qu'il attendait"),
            ("statistiques wrote more than 1048576 bytes", "statistiques : trop de texte écrit : arrêté après 1 Mio"),
            ('expected one line on standard error naming pgcd, got ""',
             "une ligne sur la sortie d'erreur nommant pgcd est attendue ; il a écrit \"\""),
            ('wrote on standard error: "debug"', "il a écrit sur la sortie d'erreur : \"debug\""),
            ("a check's own words", "a check's own words"),
        ]
        for message, words in table:
            with self.subTest(message=message):
                self.assertIn(words, hints.failure_words(message, 10))
        self.assertTrue(hints.restates_the_end("pgcd was killed by signal 24"))
        self.assertFalse(hints.restates_the_end('wrote on standard error: "x"'))

    def test_a_page_says_the_end_once(self):
        i18n.set_language("fr")
        results = records()
        case = results.students[0].programs[0].cases[1]
        case.failures = ["pgcd was killed by signal 24", "pgcd still computing after 10 s of processor time"]
        page = report.render(results)["Elodie_Durand.html"].decode("utf-8")
        self.assertEqual(page.count("ncore en train de calculer après 10 s"), 1, page)


def records():
    """A student with the faults a page shows: a difference with its hint,
    a run stopped by a signal, one over its processor time, a long input
    saved for a replay, a program that does not compile, one not handed
    in, one passed, cases beyond the exercise, a note about a file."""
    programs = [Program("pgcd", "dialogues", "the greatest common divisor by subtractions and by Euclid's method, "
                        "with step counts"),
                Program("sommes", "numeric", "the sum of the first ten integers and of the first ten harmonic terms"),
                Program("tri", "dialogues", "sorts three, then four integers by four methods"),
                Program("copie", "filters", "copies its input, then prints how many bytes it copied"),
                Program("motifs", "drawings", "a rectangle and a centred triangle of the letter x")]
    cases = [Case("Described_Pgcd/Pgcd.FindsTheDivisorAndCountsTheSteps/TwelveAndEighteen", "pgcd", "described",
                  title="finds the divisor and counts the steps: 12 and 18"),
             Case("Described_Pgcd/Pgcd.FindsTheDivisorAndCountsTheSteps/ZeroAndSeven", "pgcd", "described",
                  title="finds the divisor and counts the steps: 0 and 7"),
             Case("Mended_Pgcd/Pgcd.FindsTheDivisorAndCountsTheSteps/Extremes", "pgcd", "mended",
                  title="finds the divisor and counts the steps: minus 2147483648 and 0"),
             Case("Described_Numeric/Demonstrations.WriteTheirWholeOutputWithoutReading/sommes_InputClosed",
                  "sommes", "described", title="write their whole output without reading: (sommes, InputClosed)"),
             Case("Described_Numeric/Numeric.PrintAsDescribed/sommes", "sommes", "described",
                  title="print as described: sommes"),
             Case("Streams_All/Streams.SlowPeersAndInterruptionsChangeNoByte/sommes", "sommes", "streams",
                  title="slow peers and interruptions change no byte: sommes"),
             Case("Described_Tri.SortsAsDescribed/AlreadyInOrder", "tri", "described",
                  title="sorts as described: already in order"),
             Case("Described_Copie.CopiesAsDescribed/Empty", "copie", "described",
                  title="are the input then its count: empty: the single digit 0"),
             Case("Described_Motifs/Motifs.DrawAsDescribed/OneLineOfOneLetter", "motifs", "described",
                  title="draw as described: one line of one letter")]
    prompt = "Entrez a svp : Entrez b svp : Le PGCD vaut 6.\n"
    pgcd = ProgramResult("pgcd", V_WRONG, source="TP3/pgcd.c", compiled=Compiled(True, "cc -std=c99 pgcd.c", warnings=[
        "pgcd.c:3:5: warning: unused variable 'k'"]), cases=[
        CaseResult(cases[0].name, FAILED, runs=[Run("pgcd", input="12 18\n", out=prompt.replace("svp : E", "svp :E"),
                                                    status=0)],
                   differences=[Difference("stdout", prompt, prompt.replace("svp : E", "svp :E"), 14, run=0)]),
        CaseResult(cases[1].name, FAILED, runs=[Run("pgcd", input="0 7\n", ended="computing", cpu_limit=10)]),
        CaseResult(cases[2].name, FAILED, runs=[Run("pgcd", input="-2147483648 0\n", signal=8, ended="signalled")])])
    long_input = "7\n" * 3000
    sommes = ProgramResult("sommes", V_WRONG, source="sommes.c", compiled=Compiled(True, "cc sommes.c"), cases=[
        CaseResult(cases[3].name, FAILED, runs=[Run("sommes", stdin="closed", out="La somme vaut 55", status=0)],
                   differences=[Difference("stdout", "La somme vaut 55\n", "La somme vaut 55", 16, run=0)]),
        CaseResult(cases[4].name, FAILED, runs=[Run("sommes", input=long_input, out="La somme vaut 55\n", status=3)],
                   differences=[Difference("status", "0", "3", 0, run=0)]),
        CaseResult(cases[5].name, FAILED, runs=[Run("sommes", input="", stdout="broken_pipe", out="",
                                                    ended="waiting")])])
    tri = ProgramResult("tri", V_COMPILE_ERROR, source="tri.c", compiled=Compiled(
        False, "cc tri.c", errors=["tri.c:4:1: error: expected ';' before '}' token"],
        output="tri.c:4:1: error: expected ';' before '}' token"))
    copie = ProgramResult("copie", V_PASSED, source="copie.c", compiled=Compiled(True, "cc copie.c"),
                          cases=[CaseResult(cases[7].name, PASSED)])
    motifs = ProgramResult("motifs", V_ABSENT)
    student = StudentResult("Élodie Durand", "sources", notes=["notes.txt"],
                            programs=[pgcd, sommes, tri, copie, motifs])
    return Results(programs, cases, [student], compiler=["cc -std=c99 -O1 -lm"], single=True,
                   limits={"cpu": 10, "cpu_beyond": 2, "output_cap": 64 << 20})


class Pages(unittest.TestCase):
    def tearDown(self):
        i18n.set_language(None)

    def render(self, lang):
        i18n.set_language(lang)
        results = records()
        files = report.render(results)
        out = io.StringIO()
        terminal.report(results, 2.5, out, 100)
        return files, out.getvalue()

    def test_a_french_students_page_reads_in_french_throughout(self):
        files, said = self.render("fr")
        page = files["Elodie_Durand.html"].decode("utf-8")
        self.assertIn('<html lang="fr">', page)
        left = english_words(visible_text(page))
        self.assertEqual(left, [], "English left on a French student's page")
        for words in ("Indice", "il manque le retour à la ligne final", "Attendu", "Écrit par le programme",
                      "ncore en train de calculer", "division par zéro", "ne compile pas", "non rendu"):
            self.assertIn(words, page)
        self.assertEqual(english_words(visible_text(files["index.html"].decode("utf-8"))), [])
        # The terminal: every line but the compiler's own.
        lines = [l for l in said.splitlines() if not l.startswith("cc ") and "tri.c:" not in l]
        self.assertEqual(english_words("\n".join(lines), names=("pgcd", "sommes", "tri", "copie", "motifs")), [],
                         said)
        self.assertIn("(2,5 s)", said)

    def test_english_with_english(self):
        files, said = self.render("en")
        page = files["Elodie_Durand.html"].decode("utf-8")
        self.assertIn('<html lang="en">', page)
        for words in ("Hint: the final new line is missing", "Expected", "Written by the program",
                      "Still computing after 10 s of processor time", "does not compile", "not submitted"):
            self.assertIn(words, page)
        self.assertIn("1 of 5 counted cases passed", said)
        self.assertNotIn("Attendu", page)

    def test_the_same_records_give_the_same_bytes(self):
        first, _said = self.render("fr")
        again, _said = self.render("fr")
        self.assertEqual(first, again)


@unittest.skipUnless(BUILD, "no build tree given")
class BuildsData(unittest.TestCase):
    """The titles of the suite's cases and the descriptions of its programs
    are data of the build: each must have its French."""

    def test_every_title_and_description_has_its_french(self):
        with open(PO, encoding="utf-8") as f:
            messages = i18n.read_po(f.read())
        with open(os.path.join(BUILD, "cases.json"), encoding="utf-8") as f:
            cases = [Case.from_data(c) for c in json.load(f)["cases"]]
        with open(os.path.join(BUILD, "programs.json"), encoding="utf-8") as f:
            programs = [Program.from_data(p) for p in json.load(f)["programs"]]
        i18n.set_language("fr")
        try:
            lacking = set()
            for program in programs:
                if "program\x04" + program.description not in messages:
                    lacking.add('msgctxt "program"\nmsgid %s' % json.dumps(program.description))
            for case in cases:
                title = report.case_title(case)
                head, _colon, parameter = case.title.partition(": ")
                for piece in [head] + ([parameter] if parameter and parameter not in [p.name for p in programs]
                                       and not re.fullmatch(r"\(\w+, \w+\)", parameter) else []):
                    if "case\x04" + piece not in messages:
                        lacking.add('msgctxt "case"\nmsgid %s' % json.dumps(piece))
                self.assertTrue(title)
        finally:
            i18n.set_language(None)
        self.assertEqual(sorted(lacking), [], "titles or descriptions without their French; add to the catalog:\n"
                         + "\n\n".join(sorted(l + '\nmsgstr ""' for l in lacking)))


if __name__ == "__main__":
    unittest.main()

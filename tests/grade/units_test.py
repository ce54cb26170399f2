#!/usr/bin/env python3
"""Tests of the grader's modules on their own, in process: matching files to
programs, reading a class's folder, safe extraction of archives, the hints,
escaping, reading a case's report and facts, and the reports rendered from
their records.

    units_test.py [unittest options]
"""

import csv
import fcntl
import io
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tarfile
import tempfile
import unittest
import unittest.mock
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

from grader import (archive, compiler, confine, course, exports, hints, i18n, manifest, report, running, scoring,  # noqa: E402
                    submissions, terminal, text)
from grader.records import (FAILED, NOT_RUN, PASSED, UNCHECKED, V_ABSENT, V_COMPILE_ERROR, V_INTERRUPTED,  # noqa: E402
                            V_PASSED, V_WRONG,
                            Case, CaseResult, Compiled, Difference, Program, ProgramResult, Results, Run,
                            StudentResult)

# These tests read the grader's English; French has tests of its own.
i18n.set_language("en")

PROGRAMS = ["allumettes", "operations", "tri", "pgcd", "suite_u", "motifs", "triangle", "statistiques", "copie",
            "decalage", "jusqua_b", "temperatures", "sommes", "cinquieme_terme", "tableau", "recurrence",
            "syracuse", "chiffres", "binaire", "caracteres"]


class Matching(unittest.TestCase):
    def test_names(self):
        table = [
            ("pgcd", ["pgcd"]), ("Pgcd", ["pgcd"]), ("TP3_pgcd", ["pgcd"]), ("tp3-pgcd", ["pgcd"]),
            ("tp3pgcd", ["pgcd"]), ("PGCD", ["pgcd"]), ("SuiteU", ["suite_u"]), ("suiteu", ["suite_u"]),
            ("JusquaB", ["jusqua_b"]), ("cinquieme-terme", ["cinquieme_terme"]), ("Décalage", ["decalage"]),
            # tri is not a word of triangle, nor of tribord.
            ("triangle", ["triangle"]), ("tri", ["tri"]), ("tribord", []), ("exo_tri_v2", ["tri"]),
            ("tri_triangle", ["tri", "triangle"]), ("main", []), ("TP1", []), ("suite", []),
        ]
        for name, expected in table:
            with self.subTest(name=name):
                self.assertEqual(submissions.matches(name, PROGRAMS), expected)


def make_tree(root, files):
    """files: {relative path: content (bytes or str), or ("link", target)}."""
    for path, content in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if isinstance(content, tuple):
            os.symlink(content[1], full)
        else:
            with open(full, "wb") as f:
                f.write(content.encode() if isinstance(content, str) else content)
            if path.endswith("!x") or isinstance(content, bytes):
                os.chmod(full, 0o755)


ELF = b"\x7fELF" + b"\0" * 60


class Folders(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.root = self.scratch.name
        self.build = os.path.join(self.root, "grader-build")
        os.makedirs(os.path.join(self.build, "bin"))
        with open(os.path.join(self.build, "bin", "tri"), "wb") as f:
            f.write(ELF)
        os.makedirs(os.path.join(self.root, "elsewhere"))
        with open(os.path.join(self.root, "elsewhere", "pgcd.c"), "w") as f:
            f.write("int main(void) { return 0; }\n")

    def tearDown(self):
        self.scratch.cleanup()

    def find(self, files):
        folder = os.path.join(self.root, "class")
        make_tree(folder, files)
        return submissions.find(folder, PROGRAMS, [self.build])

    def test_sources_of_one_student(self):
        subs, single = self.find({"TP3_pgcd.c": "", "Motifs.c": "", "suite_u/main.c": "", "notes.c": "",
                                  "tri_v1.c": "", "tri_v2.c": "", "copie.c": "", "Copie_old.c": "",
                                  "README.txt": ""})
        self.assertTrue(single)
        sub = subs[0]
        self.assertEqual(sub.submitted, "sources")
        self.assertEqual({p: e.shown for p, e in sub.entries.items()},
                         {"pgcd": "TP3_pgcd.c", "motifs": "Motifs.c", "suite_u": "suite_u/main.c", "copie": "copie.c"})
        joined = "\n".join(sub.notes)
        self.assertIn("notes.c: matches no program", joined)
        self.assertIn("tri: ambiguous", joined)
        self.assertIn("not used: Copie_old.c", joined)
        self.assertIn("tri", sub.refused)

    def test_a_class_of_students(self):
        subs, single = self.find({"alice/pgcd.c": "", "bob/TP1/tri.c": "", "carol/notes.txt": "",
                                  "dave/pgcd": ELF})
        self.assertFalse(single)
        self.assertEqual([s.student for s in subs], ["alice", "bob", "carol", "dave"])
        self.assertEqual([sorted(s.entries) for s in subs], [["pgcd"], ["tri"], [], ["pgcd"]])
        self.assertEqual([s.submitted for s in subs], ["sources", "sources", "nothing", "executables"])

    def test_executables_refused_up_front(self):
        subs, _ = self.find({
            "pgcd": ELF,
            "tri": ("link", os.path.join(self.build, "bin", "tri")),
            "copie!x": "",  # renamed below: a text file with the execute bit
            "motifs": ("link", os.path.join(self.root, "elsewhere", "pgcd.c")),
            "sommes": ELF,
        })
        folder = os.path.join(self.root, "class")
        os.rename(os.path.join(folder, "copie!x"), os.path.join(folder, "copie"))
        with open(os.path.join(folder, "copie"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(folder, "sommes"), 0o644)
        subs, _ = submissions.find(folder, PROGRAMS, [self.build])
        sub = subs[0]
        self.assertEqual(sorted(sub.entries), ["pgcd"])
        self.assertIn("own build", sub.refused["tri"])
        self.assertIn("outside the submission", sub.refused["motifs"])
        self.assertIn("not a compiled program", sub.refused["copie"])
        self.assertIn("not executable", sub.refused["sommes"])
        self.assertEqual(len([n for n in sub.notes if "refused" in n]), 4)

    def test_a_source_linked_from_outside_is_refused(self):
        subs, _ = self.find({"alice/pgcd.c": ("link", os.path.join(self.root, "elsewhere", "pgcd.c")),
                             "alice/tri.c": "", "bob": ("link", os.path.join(self.root, "elsewhere"))})
        alice, bob = subs
        self.assertEqual(sorted(alice.entries), ["tri"])
        self.assertIn("pgcd", alice.refused)
        self.assertEqual(bob.entries, {})
        self.assertIn("outside the submission", " ".join(bob.notes))


class Gathering(unittest.TestCase):
    """What a class's folder holds, as a platform's download gives it."""

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.root = self.scratch.name
        self.opened = os.path.join(self.root, "opened")
        os.makedirs(self.opened)

    def tearDown(self):
        self.scratch.cleanup()

    def gather(self, files):
        folder = os.path.join(self.root, "class")
        make_tree(folder, files)
        return submissions.gather(folder, PROGRAMS, [], self.opened)

    def test_names_shown_and_sorted_as_a_french_reader_does(self):
        self.assertEqual(submissions.shown_name(os.fsdecode(b"bad\xff\xfename")), "bad\\xff\\xfename")
        self.assertEqual(submissions.shown_name("Zoe\u0301"), "Zo\u00e9")
        names = ["Zo\u00e9", "\u00c7edric", "zacharie", "Cyril", "\u00e9lodie", "Emile", "\u0152dipe", "Odile"]
        self.assertEqual(sorted(names, key=submissions.sort_key),
                         ["\u00c7edric", "Cyril", "\u00e9lodie", "Emile", "Odile", "\u0152dipe", "zacharie",
                          "Zo\u00e9"])
        for folder, expected in [("Zo\u00e9 Durand_123456_assignsubmission_file_", ("Zo\u00e9 Durand", "123456")),
                                 ("Zo\u00e9 Durand_123456_assignsubmission_file", ("Zo\u00e9 Durand", "123456")),
                                 ("Jean_Paul Roy_77_assignsubmission_onlinetext_", ("Jean_Paul Roy", "77")),
                                 ("alice", ("", "")), ("Bob_x_assignsubmission_file", ("", ""))]:
            with self.subTest(folder=folder):
                self.assertEqual(submissions.platform_parts(folder), expected)

    def test_no_folder_dropped_silently(self):
        bad = os.fsdecode(b"s\xe9bastien")
        found = self.gather({"build/pgcd.c": "", ".cache/pgcd.c": "", "__MACOSX/x/._pgcd.c": "",
                             bad + "/pgcd.c": "", "index.html": "", ".DS_Store": "",
                             "Ana Roy_5_assignsubmission_file_/pgcd.c": "",
                             "Ana Roy_5_assignsubmission_onlinetext_/onlinetext.html": ""})
        self.assertEqual([s.student for s in found.submissions],
                         ["Ana Roy_5_assignsubmission_file_", "build", "s\\xe9bastien"])
        self.assertEqual([(s.name, s.platform_id) for s in found.submissions], [("Ana Roy", "5"), ("", ""), ("", "")])
        said = "\n".join(found.notes)
        for words in (".cache: not graded, a hidden folder", "Ana Roy_5_assignsubmission_onlinetext_: not graded",
                      "not used, beside the students' folders: index.html"):
            self.assertIn(words, said)

    def test_every_file_not_used_is_named(self):
        found = self.gather({"alice/pgcd.c": "", "alice/a.out": ELF, "alice/tp.o": "", "alice/rapport.pdf": "",
                             "alice/.vscode/x.json": "", "alice/.DS_Store": ""})
        notes = found.submissions[0].notes
        self.assertIn("not used: a.out, rapport.pdf, tp.o", notes)
        self.assertIn("not looked into: .vscode/", notes)

    def test_archives_in_a_students_folder_are_opened(self):
        folder = os.path.join(self.root, "class", "alice")
        os.makedirs(folder)
        make_tree(os.path.join(self.root, "class", "bob"), {"tri.c": ""})
        with zipfile.ZipFile(os.path.join(folder, "tp3.zip"), "w") as z:
            z.writestr("tp3/pgcd.c", "int main(void) { return 0; }\n")
            z.writestr("tp3/../../escape.c", "")
        with tarfile.open(os.path.join(folder, "old.tar.gz"), "w:gz") as t:
            info = tarfile.TarInfo("tri.c")
            t.addfile(info, io.BytesIO(b""))
        with open(os.path.join(folder, "tri.c"), "w") as f:
            f.write("int main(void) { return 0; }\n")
        found = submissions.gather(os.path.join(self.root, "class"), PROGRAMS, [], self.opened)
        alice = found.submissions[0]
        self.assertEqual({p: e.shown for p, e in alice.entries.items()}, {"pgcd": "tp3.zip/tp3/pgcd.c",
                                                                         "tri": "tri.c"})
        said = "\n".join(alice.notes)
        self.assertIn("tp3.zip: tp3/../../escape.c: refused, a path that climbs out", said)
        self.assertIn("tri: graded from the files outside the archives; not used: old.tar.gz/tri.c", said)
        self.assertFalse(os.path.exists(os.path.join(self.root, "escape.c")))
        self.assertEqual(sorted(os.listdir(folder)), ["old.tar.gz", "tp3.zip", "tri.c"])

    def test_the_archives_of_a_class_are_bounded_together(self):
        for student in ("alice", "bob"):
            folder = os.path.join(self.root, "class", student)
            os.makedirs(folder)
            with zipfile.ZipFile(os.path.join(folder, "tp.zip"), "w", zipfile.ZIP_DEFLATED) as z:
                z.writestr("pgcd.c", b"/" * (700 << 10))
        found = submissions.gather(os.path.join(self.root, "class"), PROGRAMS, [], self.opened, 1 << 20)
        alice, bob = found.submissions
        self.assertEqual(sorted(alice.entries), ["pgcd"])
        self.assertEqual(bob.entries, {})
        self.assertIn("tp.zip: not opened, the archives in the students' folders add up to more than 1 MiB",
                      "\n".join(bob.notes))

    def test_an_archive_that_cannot_be_read_leaves_the_others_their_room(self):
        # alice's comes first and is refused as unreadable: bob's, well
        # within the bound, is still opened.
        for student, name, data in (("alice", "tp.zip", b"PK\x03\x04 not really"), ("bob", "tp.zip", None)):
            folder = os.path.join(self.root, "class", student)
            os.makedirs(folder)
            if data is not None:
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
            else:
                with zipfile.ZipFile(os.path.join(folder, name), "w") as z:
                    z.writestr("pgcd.c", "int main(void) { return 0; }\n")
        found = submissions.gather(os.path.join(self.root, "class"), PROGRAMS, [], self.opened, 1 << 20)
        alice, bob = found.submissions
        self.assertIn("tp.zip: not opened, cannot be read", "\n".join(alice.notes))
        self.assertEqual(sorted(bob.entries), ["pgcd"], bob.notes)

    def test_rar_and_7z_through_bsdtar_else_named(self):
        folder = os.path.join(self.root, "class", "alice")
        os.makedirs(folder)
        make_tree(os.path.join(self.root, "class", "bob"), {"tri.c": ""})
        with open(os.path.join(folder, "tp.rar"), "wb") as f:
            f.write(b"Rar!\x1a\x07\x00 not really")
        saved = archive.BSDTAR
        try:
            archive.BSDTAR = "no-such-tool-here"
            found = submissions.gather(os.path.join(self.root, "class"), PROGRAMS, [], self.opened)
            self.assertIn("tp.rar: not opened, no tool here reads .rar archives", "\n".join(found.submissions[0].notes))
        finally:
            archive.BSDTAR = saved
        if not shutil.which("bsdtar"):
            self.skipTest("no bsdtar here")
        # What bsdtar says of an archive it cannot read, without the
        # grader's folders.
        found = submissions.gather(os.path.join(self.root, "class"), PROGRAMS, [], self.opened)
        said = "\n".join(found.submissions[0].notes)
        self.assertIn("tp.rar: not opened, cannot be read, bsdtar says \"", said)
        self.assertNotIn(self.root, said)
        self.assertNotIn(self.opened, said)
        os.remove(os.path.join(folder, "tp.rar"))
        work = os.path.join(self.root, "made")
        make_tree(work, {"pgcd.c": "int main(void) { return 0; }\n"})
        subprocess.run(["bsdtar", "--format", "7zip", "-cf", os.path.join(folder, "tp.7z"), "pgcd.c"], cwd=work,
                       check=True)
        found = submissions.gather(os.path.join(self.root, "class"), PROGRAMS, [], self.opened)
        self.assertEqual({p: e.shown for p, e in found.submissions[0].entries.items()}, {"pgcd": "tp.7z/pgcd.c"})

    def test_programs_of_several_files(self):
        found = self.gather({
            "alice/tri.c": '#include "echange.h"\nint main(void) { echange(); return 0; }\n',
            "alice/echange.c": '#include "echange.h"\nvoid echange(void) {}\n',
            "alice/echange.h": "void echange(void);\n",
            "alice/outils.c": "int outil(void) { return 1; }\n",
            "alice/pgcd/main.c": "int main(void) { return calcul(); }\n", "alice/pgcd/calcul.c": "int calcul(void);\n",
            "alice/sommes/sommes.c": "int main(void) { return 0; }\n", "alice/sommes/aide.c": "int aide;\n"})
        alice = found.submissions[0]
        others = {p: [s for _, s in e.others] for p, e in alice.entries.items()}
        self.assertEqual(others, {"tri": ["echange.c"], "pgcd": ["pgcd/calcul.c"], "sommes": ["sommes/aide.c"]})
        self.assertEqual(alice.entries["pgcd"].shown, "pgcd/main.c")
        said = "\n".join(alice.notes)
        self.assertIn("echange.c: compiled with tri, which includes its header", said)
        self.assertIn("outils.c: matches no program, and no program beside it includes its header; not used", said)
        self.assertNotIn("echange.h", said)


class Courses(unittest.TestCase):
    def write(self, text):
        path = os.path.join(self.scratch.name, "course.toml")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.scratch.cleanup()

    def test_a_course_file(self):
        path = self.write('scale = 10\n[assignments.tp3]\nprograms = ["pgcd", "tri"]\nweights = { pgcd = 3 }\n'
                          '[assignments.tp4]\nprograms = ["copie"]\nscale = 20\n')
        assignments = course.read(path, PROGRAMS)
        tp3 = course.choose(assignments, "tp3", path)
        self.assertEqual((tp3.programs, tp3.weights, tp3.scale), (["pgcd", "tri"], {"pgcd": 3.0}, 10.0))
        self.assertEqual(course.choose(assignments, "tp4", path).scale, 20.0)
        with self.assertRaisesRegex(course.CourseError, "2 assignments: say which"):
            course.choose(assignments, None, path)
        results = sample_results()
        results.scale, results.weights = tp3.scale, tp3.weights
        self.assertEqual([scoring.mark(results, s) for s in results.students], [3.75, 2.5])

    def test_refused_course_files(self):
        table = [("scale = 20\n", "names no assignment"),
                 ("[assignments.a]\nprograms = [\"pgdc\"]\n", "no program named pgdc"),
                 ("[assignments.a]\nprograms = [\"pgcd\"]\nweights = { tri = 2 }\n", "does not list"),
                 ("[assignments.a]\nprograms = [\"pgcd\"]\nscale = 0\n", "a positive number"),
                 ("[assignments.a]\nprograms = [\"pgcd\", \"pgcd\"]\n", "listed twice"), ("x = [", "not valid TOML")]
        for text, words in table:
            with self.subTest(text=text):
                with self.assertRaisesRegex(course.CourseError, words):
                    course.read(self.write(text), PROGRAMS)


class Archives(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.root = self.scratch.name
        # A decoy beside the extraction folder: nothing may land in it.
        self.decoy = os.path.join(self.root, "decoy")
        os.makedirs(self.decoy)

    def tearDown(self):
        self.scratch.cleanup()

    def extract(self, path, limit=archive.SIZE_LIMIT):
        folder = os.path.join(os.path.dirname(path), "out")
        os.makedirs(folder)
        return folder, archive.extract(path, folder, size_limit=limit)

    def assert_decoy_untouched(self):
        self.assertEqual(os.listdir(self.decoy), [])
        here = os.path.dirname(self.path)
        self.assertEqual(sorted(os.listdir(here)), sorted(["out", os.path.basename(self.path)]))

    def fresh(self):
        """A folder of its own for the next archive, beside the decoy."""
        folder = tempfile.mkdtemp(dir=self.root)
        return folder

    def test_utf_8_names_without_their_mark_keep_their_accents(self):
        # Linux's and macOS's zip write UTF-8 names without marking them:
        # made here from ASCII names of the same length, whose bytes are
        # then replaced, so that the mark stays unset.
        table = [("UTF-8 unmarked", "Lefèvre Amélie_1_assignsubmission_file_/pgcd.c".encode("utf-8"),
                  "Lefèvre Amélie_1_assignsubmission_file_/pgcd.c"),
                 ("CP437", "Lef\x8avre/pgcd.c".encode("latin-1"), "Lefèvre/pgcd.c")]
        for words, name, expected in table:
            with self.subTest(words):
                self.path = os.path.join(self.fresh(), "class.zip")
                placeholder = b"x" * len(name)
                with zipfile.ZipFile(self.path, "w") as z:
                    z.writestr(placeholder.decode("ascii"), "int main(void) { return 0; }\n")
                with open(self.path, "rb") as f:
                    data = f.read()
                with open(self.path, "wb") as f:
                    f.write(data.replace(placeholder, name))
                folder, _ = self.extract(self.path)
                self.assertTrue(os.path.isfile(os.path.join(folder, *expected.split("/"))), os.listdir(folder))

    def tar(self, entries):
        self.path = os.path.join(self.fresh(), "class.tar.gz")
        with tarfile.open(self.path, "w:gz") as t:
            for name, kind, value in entries:
                info = tarfile.TarInfo(name)
                if kind == "file":
                    info.size = len(value)
                    t.addfile(info, io.BytesIO(value))
                else:
                    info.type = {"folder": tarfile.DIRTYPE, "symlink": tarfile.SYMTYPE, "hardlink": tarfile.LNKTYPE,
                                 "device": tarfile.CHRTYPE, "fifo": tarfile.FIFOTYPE}[kind]
                    info.linkname = value
                    t.addfile(info)
        return self.path

    def zip(self, entries):
        self.path = os.path.join(self.fresh(), "class.zip")
        with zipfile.ZipFile(self.path, "w", zipfile.ZIP_DEFLATED) as z:
            for name, kind, value in entries:
                info = zipfile.ZipInfo(name)
                info.compress_type = zipfile.ZIP_DEFLATED
                if kind == "symlink":
                    info.external_attr = (stat.S_IFLNK | 0o777) << 16
                z.writestr(info, value)
        return self.path

    def test_unsafe_entries_are_refused_each_with_a_line(self):
        good = ("class/alice/pgcd.c", "file", b"int main(void) { return 0; }\n")
        table = [
            # archive format, entry, the words of its line
            ("tar", ("/tmp/../%s/abs.c" % "decoy", "file", b"x"), "absolute path"),
            ("tar", ("class/../../decoy/up.c", "file", b"x"), "climbs out"),
            ("tar", ("class/alice/link.c", "symlink", "../../../decoy"), "leads outside"),
            ("tar", ("class/alice/abs_link.c", "symlink", "/etc/passwd"), "leads outside"),
            ("tar", ("class/alice/hard.c", "hardlink", "../decoy/x"), "leads outside"),
            ("tar", ("class/alice/tty", "device", ""), "neither a file"),
            ("tar", ("class/alice/pipe", "fifo", ""), "neither a file"),
            ("zip", ("/abs.c", "file", b"x"), "absolute path"),
            ("zip", ("class/../../up.c", "file", b"x"), "climbs out"),
            ("zip", ("C:/windows.c", "file", b"x"), "absolute path"),
            ("zip", ("class/alice/link.c", "symlink", b"../../../decoy"), "leads outside"),
        ]
        for fmt, entry, words in table:
            with self.subTest(fmt=fmt, entry=entry[0]):
                path = (self.tar if fmt == "tar" else self.zip)([good, entry])
                folder, done = self.extract(path)
                self.assertEqual(len(done.refused), 1, done.refused)
                self.assertIn(words, done.refused[0])
                self.assertTrue(os.path.isfile(os.path.join(folder, "class", "alice", "pgcd.c")))
                self.assert_decoy_untouched()
                for dirpath, dirnames, filenames in os.walk(folder):
                    for name in dirnames + filenames:
                        self.assertFalse(os.path.islink(os.path.join(dirpath, name)))

    def test_the_archives_own_top_is_no_entry(self):
        # As `tar -cf tp.tar .` writes it: "./" first, then "./pgcd.c".
        path = self.tar([("./", "folder", ""), ("./pgcd.c", "file", b"int main;\n"), (".", "folder", "")])
        folder, done = self.extract(path)
        self.assertEqual(done.refused, [])
        self.assertEqual(os.listdir(folder), ["pgcd.c"])

    def test_a_link_inside_a_students_folder_becomes_a_copy(self):
        path = self.tar([("class/alice/pgcd.c", "file", b"int main;\n"), ("class/bob/tri.c", "file", b""),
                         ("class/alice/v2/pgcd.c", "symlink", "../pgcd.c")])
        folder, done = self.extract(path)
        self.assertEqual(done.refused, [])
        copy = os.path.join(folder, "class", "alice", "v2", "pgcd.c")
        self.assertFalse(os.path.islink(copy))
        with open(copy, "rb") as f:
            self.assertEqual(f.read(), b"int main;\n")

    def test_a_link_into_a_classmates_folder_is_refused(self):
        # As a link that leads outside: the classmate's work is not graded
        # a second time as the linker's own, whatever the layout above.
        for top in ("class/", "", "a/b/"):
            with self.subTest(top=top):
                path = self.tar([(top + "s1/chiffres.c", "file", b"int main;\n"),
                                 (top + "s2/chiffres.c", "symlink", "../s1/chiffres.c"),
                                 (top + "s2/tri.c", "symlink", "../s2/../s1/chiffres.c")])
                folder, done = self.extract(path)
                self.assertEqual(len(done.refused), 2, done.refused)
                for line in done.refused:
                    self.assertIn("another student's folder, in the folder of s2", line)
                self.assertEqual(os.listdir(os.path.join(folder, *(top + "s2").split("/"))), [])

    def test_one_students_archive_keeps_its_links(self):
        # Sources at the archive's top: it is one student's, a link from a
        # folder of theirs to their own file is theirs.
        path = self.tar([("pgcd.c", "file", b"int main;\n"), ("old/tri.c", "symlink", "../pgcd.c")])
        folder = os.path.join(os.path.dirname(path), "out")
        os.makedirs(folder)
        done = archive.extract(path, folder, is_student=lambda f: submissions.looks_like_student(f, PROGRAMS))
        self.assertEqual(done.refused, [])
        self.assertTrue(os.path.isfile(os.path.join(folder, "old", "tri.c")))

    def test_a_refused_archive_names_the_entry_and_the_student(self):
        self.path = os.path.join(self.fresh(), "class.zip")
        with zipfile.ZipFile(self.path, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("tp3/alice/pgcd.c", b"int main;\n")
            z.writestr("tp3/bob/big.c", b"/" * (3 << 20))
        folder = os.path.join(os.path.dirname(self.path), "out")
        os.makedirs(folder)
        with self.assertRaises(archive.ArchiveRefused) as refused:
            archive.extract(self.path, folder, size_limit=1 << 20)
        self.assertIn("tp3/bob/big.c", str(refused.exception))
        self.assertIn("in the folder of bob", str(refused.exception))

    def test_beyond_the_size_limit_the_archive_is_refused(self):
        for fmt in ("tar", "zip"):
            with self.subTest(fmt=fmt):
                # Highly compressible: small as an archive, large once out.
                entries = [("class/a/big%d.c" % i, "file", b"\0" * (600 << 10)) for i in range(3)]
                path = (self.tar if fmt == "tar" else self.zip)(entries)
                self.assertLess(os.path.getsize(path), 1 << 20)
                with self.assertRaises(archive.ArchiveRefused) as caught:
                    self.extract(path, limit=1 << 20)
                self.assertIn("more than 1 MiB", str(caught.exception))

    def test_a_broken_archive_is_refused(self):
        self.path = os.path.join(self.fresh(), "class.zip")
        with open(self.path, "wb") as f:
            f.write(b"PK\3\4 not really")
        with self.assertRaises(archive.ArchiveRefused):
            self.extract(self.path)


class Hints(unittest.TestCase):
    def hint(self, expected, actual, what="stdout", offset=None, run=None):
        if offset is None:
            offset = next((i for i, (a, b) in enumerate(zip(expected, actual)) if a != b),
                          min(len(expected), len(actual)))
        return " | ".join(hints.hints(Difference(what, expected, actual, offset), run))

    def test_common_faults(self):
        prompt = "Entrez a svp : Entrez  b svp : Le PGCD vaut 6.\n"
        table = [
            ("final new line is missing", "La somme vaut 55\n", "La somme vaut 55"),
            ("extra new line at the end", "27 82 41 ", "27 82 41 \n"),
            ("a space is missing after \"Entrez a svp :\"", prompt, prompt.replace("svp : E", "svp :E", 1)),
            ("an extra space after", "Le PGCD vaut 6.\n", "Le PGCD vaut 6. \n"),
            ("accents", "Le resultat est 3\n", "Le r\u00c3\u00a9sultat est 3\n"),
            ("upper and lower case", "La somme vaut 55\n", "la somme vaut 55\n"),
            ("1 extra line, such as a debug print: \"i = 3\"", "a\nb\n", "a\ni = 3\nb\n"),
            ("1 line missing", "a\nb\nc\n", "a\nc\n"),
            ("only spaces or new lines", "1 2 3\n", "1  2  3\n"),
        ]
        for words, expected, actual in table:
            with self.subTest(words=words):
                self.assertIn(words, self.hint(expected, actual))

    def test_no_hint_where_none_fits(self):
        self.assertEqual(self.hint("Le PGCD vaut 6.\n", "Le PGCD vaut 7.\n"), "")

    def test_standard_error_and_status(self):
        self.assertIn("standard error", self.hint("", "debug: 3\n", what="stderr"))
        self.assertIn("return 0", self.hint("0", "3", what="status", offset=0))
        # A status that comes from a signal is said by the signal, not as a status.
        self.assertEqual(self.hint("0", "136", what="status", offset=0, run=Run(signal=8, ended="signalled")), "")
        self.assertIn("standard error", self.hint("La somme\n", "", run=Run(err="La somme\n")))

    def test_how_a_run_ended(self):
        table = [
            (Run(signal=signal.SIGFPE, ended="signalled"), "stopped by a division by zero (SIGFPE)"),
            (Run(signal=signal.SIGSEGV, ended="signalled"), "(SIGSEGV)"),
            (Run(ended="computing"), "still computing after 10 s of processor time"),
            (Run(ended="waiting"), "waiting"),
            (Run(ended="too_much_output"), "too much output: stopped after 16 MiB"),
            (Run(status=0), ""),
        ]
        for run, words in table:
            with self.subTest(ended=run.ended, signal=run.signal):
                said = hints.ended_words(run, 10, 16 << 20)
                self.assertIn(words, said) if words else self.assertEqual(said, "")


class Escaping(unittest.TestCase):
    def test_terminal(self):
        written = "Forged\x1b[2J\x1b]0;title\x07\r\u202e\n\xff"
        shown = text.quoted(text.as_bytes(written.encode("utf-8").decode("latin-1")), 500)
        self.assertNotRegex(shown, "[\x00-\x1f\x7f]")
        self.assertIn("\\x1b[2J", shown)
        self.assertIn("\\xe2\\x80\\xae", shown)  # the right-to-left override, escaped
        self.assertEqual(text.plain("bob\x1b[31m\u202e"), "bob\\x1b[31m\\u202e")

    def test_html(self):
        shown = text.html_bytes("<script>alert(1)</script>\x1b[31m \n", mark=1)
        self.assertNotIn("<script>", shown)
        self.assertIn("&lt;", shown)
        self.assertIn("\\x1b", shown)
        self.assertIn("<mark>", shown)
        self.assertIn("\u2423", shown)  # the space that ends the line, made visible


class CaseReports(unittest.TestCase):
    NAME = "Suite/Pgcd.Finds/Case1"

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.scratch.name, "report.json")

    def tearDown(self):
        self.scratch.cleanup()

    def write(self, content):
        with open(self.path, "w") as f:
            f.write(content if isinstance(content, str) else json.dumps(content))

    @staticmethod
    def report(name="Finds/Case1", result="COMPLETED", failures=None):
        test = {"name": name, "status": "RUN", "result": result}
        if failures:
            test["failures"] = failures
        return {"testsuites": [{"name": "Suite/Pgcd", "testsuite": [test]}]}

    def test_outcomes(self):
        table = [
            ("a complete report without failures", self.report(), PASSED),
            ("a failure", self.report(failures=[{"failure": "x"}]), FAILED),
            ("skipped", self.report(result="SKIPPED"), UNCHECKED),
            ("another case only", self.report(name="Other"), FAILED),
            ("cut short", json.dumps(self.report())[:-20], FAILED),
            ("not a report", ["nothing"], FAILED),
            ("empty", "", FAILED),
        ]
        for words, content, status in table:
            with self.subTest(words):
                self.write(content)
                self.assertEqual(running.read_report(self.path, self.NAME)[0], status)
        os.remove(self.path)
        self.assertEqual(running.read_report(self.path, self.NAME), (FAILED, "its test left no report"))

    def test_facts(self):
        facts = os.path.join(self.scratch.name, "facts.jsonl")
        lines = [
            {"event": "run", "program": "pgcd", "input": "1\n\xff", "stdin": "bytes", "stdout": "collected",
             "out": "A" * 10, "err": "", "status": None, "signal": 8, "ended": "signalled", "seconds": 0.1},
            {"event": "difference", "program": "pgcd", "input": "1\n", "what": "stdout", "expected": "AB",
             "actual": "AC", "offset": 1},
            {"event": "failure", "message": "plain words"},
            # The framework's framing and the grader's folders are left out.
            {"event": "failure", "message": "Value of: result.timed_out\n  Actual: true\nExpected: false\n"
             "still computing after 2 s\nGoogle Test trace:\ntests/support/runner.cpp:375: pgcd "
             "/scratch/s0/bin/pgcd with input \"1\"\nno file /scratch/s0/bin/x"},
        ]
        with open(facts, "w") as f:
            f.write("".join(json.dumps(l) + "\n" for l in lines))
        runs, differences, failures, whole = running.read_facts(facts, {"/scratch/s0/bin/": ""})
        self.assertTrue(whole)
        self.assertEqual((runs[0].signal, runs[0].input, runs[0].status), (8, "1\n\xff", None))
        self.assertEqual((differences[0].offset, differences[0].run), (1, 0))
        self.assertEqual(failures, ["plain words", "still computing after 2 s; no file x"])
        with open(facts, "a") as f:
            f.write('{"event": "run", "out": "cut')
        self.assertFalse(running.read_facts(facts)[3])


    def test_an_input_beyond_a_quarter_of_a_mib_is_replayed_whole(self):
        # The runner gives an input whole up to a MiB, else its first bytes
        # and its size: the replay file holds what it gave, named as cut
        # only in the second case.
        facts = os.path.join(self.scratch.name, "facts.jsonl")
        large = "".join("%d\n" % n for n in range(60000))  # 348890 bytes
        table = [("given whole", {"input": large}, "alice/pgcd-1.input", large.encode()),
                 ("cut by the runner", {"input": large[:65536], "input_size": 2 << 20, "input_truncated": True},
                  "alice/pgcd-1.first-65536-bytes.input", large[:65536].encode())]
        for words, fields, name, replayed in table:
            with self.subTest(words):
                with open(facts, "w") as f:
                    f.write(json.dumps(dict({"event": "run", "program": "pgcd", "out": "", "ended": "exited"},
                                            **fields)) + "\n")
                runs = running.read_facts(facts)[0]
                results = sample_results()
                results.students[0].programs[0].cases[1].runs = runs
                files = report.render(results)
                self.assertEqual(files[name], replayed)
                self.assertEqual([f for f in files if f.endswith(".input")], [name])

    def test_how_the_runs_of_a_case_ended_is_read_without_decoding_them(self):
        facts = os.path.join(self.scratch.name, "facts.jsonl")

        def run(ended, out="", **more):
            # As the runner writes a run's line: fields after ", ", the
            # bytes' fields before how the run ended.
            fields = dict({"event": "run", "case": "P.D", "program": "pgcd", "input": "1\n", "out": out}, **more)
            fields.update(status=0, signal=0, ended=ended, seconds=0.01, cpu_seconds=0.0, cpu_limit=10)
            return json.dumps(fields, separators=(", ", ": ")) + "\n"

        failure = json.dumps({"event": "failure", "message": ', "ended": "waiting"'}, separators=(", ", ": ")) + "\n"
        table = [("no run", "", True),
                 ("every run ended by itself", run("exited") + run("signalled"), True),
                 ("a run stopped", run("exited") + run("computing"), False),
                 ("a run left waiting", run("waiting"), False),
                 ("a line cut short", run("exited")[:-1], False),
                 ("a line cut before its end", run("exited")[:40] + "\n", False),
                 ("a program that writes the field itself", run("waiting", out='x", "ended": "exited"'), False),
                 ("a long output", run("exited", out="x" * (3 << 20)), True),
                 ("other lines are not runs", failure + run("exited"), True)]
        for words, content, ended in table:
            with self.subTest(words):
                with open(facts, "w") as f:
                    f.write(content)
                self.assertIs(running.runs_ended(facts), ended)
        os.remove(facts)
        self.assertTrue(running.runs_ended(facts))


class LauncherWords(unittest.TestCase):
    """What the launcher says when it cannot start a program reaches the
    reader in the reader's language."""

    def test_every_line_of_the_launcher_has_its_words(self):
        import re
        with open(confine.SOURCE, encoding="utf-8") as file:
            source = file.read()
        said = {bytes(text, "utf-8").decode("unicode_escape")
                for text in re.findall(r'\b(?:give_up|complain)\("((?:[^"\\]|\\.)*)"', source)}
        self.assertGreater(len(said), 10)
        self.assertEqual(sorted(said - set(confine.LAUNCHER_LINES)), [])

    def test_a_line_of_the_launcher_is_said_in_french_and_the_rest_kept(self):
        try:
            i18n.set_language("fr")
            table = [("a compiler's messages", "tri.c:3: error: x\njail: cannot run /usr/bin/cc: Permission denied",
                      False, "tri.c:3: error: x\nle lanceur : impossible d'exécuter /usr/bin/cc : Permission denied"),
                     ("a number", "jail: every user from 60000 to 60999 is taken", False,
                      "le lanceur : tous les utilisateurs de 60000 à 60999 sont pris"),
                     ("a run's bytes", "jail: cannot run /s0/bin/tr\xc3\xa9: Exec format error", True,
                      "le lanceur : impossible d'exécuter /s0/bin/tré : Exec format error"
                      .encode("utf-8").decode("latin-1")),
                     ("a program's own line", "jail said: cannot run x: y", False, "jail said: cannot run x: y")]
            for words, text, raw, expected in table:
                with self.subTest(words):
                    self.assertEqual(confine.launcher_words(text, as_bytes=raw), expected)
        finally:
            i18n.set_language("en")


class BuildLock(unittest.TestCase):
    def test_a_second_run_cannot_take_the_build_while_one_holds_it(self):
        with tempfile.TemporaryDirectory() as folder:
            with manifest.build_lock(folder):
                fd = os.open(os.path.join(folder, ".grade.lock"), os.O_RDWR)
                try:
                    with self.assertRaises(BlockingIOError):
                        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                finally:
                    os.close(fd)
            fd = os.open(os.path.join(folder, ".grade.lock"), os.O_RDWR)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)  # free again once released
            finally:
                os.close(fd)


def sample_results():
    cases = [Case("P.Described/1", "pgcd", "described", title="the worked example"),
             Case("P.Described/2", "pgcd", "described"),
             Case("P.Mended", "pgcd", "mended"),
             Case("T.Described", "tri", "described")]
    long_input = "7\n" * 3000
    written = "Entrez a svp :Entrez  b svp : <b>\x1b[2J"
    failing = CaseResult("P.Described/2", FAILED, runs=[Run("pgcd", long_input, out=written)],
                         differences=[Difference("stdout", "Entrez a svp : Entrez  b svp : Le PGCD", written, 14,
                                                 run=0)])
    alice = StudentResult("alice", "sources", ["notes.c: matches no program; not used"], [
        ProgramResult("pgcd", V_WRONG, "TP3_pgcd.c", compiled=Compiled(True, "cc pgcd.c"), cases=[
            CaseResult("P.Described/1", PASSED), failing,
            CaseResult("P.Mended", FAILED, runs=[Run("pgcd", "1\n", ended="computing")])]),
        ProgramResult("tri", V_COMPILE_ERROR, "tri.c", compiled=Compiled(False, "cc tri.c", ["tri.c:1: error: x"]),
                      cases=[CaseResult("T.Described", NOT_RUN, "does not compile")])])
    bob = StudentResult("Bob <Dupont>", "nothing", [], [
        ProgramResult("pgcd", V_ABSENT, cases=[CaseResult(c.name, NOT_RUN, "not submitted") for c in cases[:3]]),
        ProgramResult("tri", V_PASSED, "tri.c", cases=[CaseResult("T.Described", PASSED)])])
    return Results([Program("pgcd"), Program("tri")], cases, [alice, bob], ["C: cc -std=c11 FILE -lm"],
                   "not confined", limits={"cpu": 10, "output_cap": 16 << 20})


class UnprivilegedWay(unittest.TestCase):
    """Root starts bubblewrap as the unprivileged user only where that user
    can reach the folders it binds, on every case, not only the first."""

    def settings(self, jail, folder, scratch):
        with open(jail.environment(folder, scratch)["GRADE_JAIL"], encoding="utf-8") as file:
            return dict(line.split(" ", 1) for line in file.read().splitlines())

    def test_a_closed_folder_above_keeps_bubblewrap_as_root_on_every_case(self):
        conf = confine.Confinement("bubblewrap", "", bwrap="bwrap", uid=65534, gid=65534)
        with tempfile.TemporaryDirectory() as scratch:
            for closed, expected in ((True, "-1"), (False, "65534")):
                above = os.path.join(scratch, "closed" if closed else "open")
                root = os.path.join(above, "tmp", "grade")  # as TMPDIR=.../tmp would make it
                os.makedirs(os.path.join(root, "s0", "bin"))
                os.chmod(above, 0o700 if closed else 0o755)
                os.chmod(scratch, 0o711)
                jail = confine.Jail(conf, confine.Limits(), os.path.join(root, "jail"), _root=root)
                for case in range(3):
                    got = self.settings(jail, os.path.join(root, "s0", "bin"), os.path.join(root, "s0", "c%d" % case))
                    self.assertEqual(got["uid"], expected, "case %d, %s" % (case, above))


class SuiteLock(unittest.TestCase):
    def test_a_rebuild_waits_while_a_grade_holds_the_suite(self):
        with tempfile.TemporaryDirectory() as build:
            manifest.hold(build)
            try:
                fd = os.open(os.path.join(build, ".grade-suite.lock"), os.O_RDWR)
                try:
                    with self.assertRaises(BlockingIOError):
                        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)  # another grade may share it
                finally:
                    os.close(fd)
            finally:
                manifest.release(build)

    def test_the_names_are_checked_against_programs_json_alone(self):
        # As a fresh clone has it once ./run has built the programs: the
        # programs listed, the cases not yet.
        from grader import cli
        with tempfile.TemporaryDirectory() as build:
            with open(os.path.join(build, "programs.json"), "w") as file:
                json.dump({"programs": [{"name": "pgcd"}, {"name": "tri"}]}, file)
            with unittest.mock.patch.object(cli, "say"):
                self.assertEqual(cli._check_programs(build, ["pgcd"]), 0)
                self.assertEqual(cli._check_programs(build, ["pgdc"]), 2)

    def test_a_tree_that_lacks_a_list_or_an_executable_is_to_be_built(self):
        with tempfile.TemporaryDirectory() as build:
            for name in ("build.ninja", "programs.json"):
                open(os.path.join(build, name), "w").close()
            self.assertEqual(manifest.missing(build), ["cases.json"])
            with open(os.path.join(build, "cases.json"), "w") as file:
                json.dump({"cases": [{"executable": "tests/a_test"}]}, file)
            self.assertEqual(manifest.missing(build), ["tests/a_test"])
            os.makedirs(os.path.join(build, "tests"))
            open(os.path.join(build, "tests", "a_test"), "w").close()
            self.assertEqual(manifest.missing(build), [])


# Holds COUNT processes of MIB MiB each, touched, at once; says "all held"
# once every one has its memory (or, with 0 MiB, exists).
HOLDER = r"""
#include <stdio.h>
#include <stdlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
int main(int argc, char** argv) {
    int count = atoi(argv[1]);
    size_t size = (size_t)atoi(argv[2]) << 20;
    /* Its cgroups first, for the test to see them gone afterwards. */
    FILE* own = fopen("/proc/self/cgroup", "r");
    int c;
    while (own != NULL && (c = getc(own)) != EOF) putchar(c);
    fflush(stdout);
    int ends[2];
    if (pipe(ends) != 0) return 3;
    for (int i = 0; i < count; ++i) {
        pid_t pid = fork();
        if (pid < 0) { printf("fork refused at %d\n", i); return 4; }
        if (pid == 0) {
            close(ends[0]);
            /* Every page touched, through a volatile pointer that the
               compiler may not leave out. */
            volatile char* block = malloc(size + 1);
            if (block == NULL) _exit(5);
            for (size_t at = 0; at <= size; at += 4096) block[at] = 1;
            if (write(ends[1], "x", 1) != 1) _exit(6);
            pause();
            _exit(0);
        }
    }
    close(ends[1]);
    /* Until every process has its memory, or one has died (killed for
       lack of it, say: the others keep the pipe open). */
    char byte;
    int held = 0, status;
    while (held < count) {
        struct pollfd ready = {ends[0], POLLIN, 0};
        if (poll(&ready, 1, 100) == 1 && read(ends[0], &byte, 1) == 1) ++held;
        else if (waitpid(-1, &status, WNOHANG) > 0) {
            /* Ends as its process did, as the grader's verdict would show. */
            printf("a process died\n");
            fflush(stdout);
            if (WIFSIGNALED(status)) kill(getpid(), WTERMSIG(status));
            break;
        }
    }
    if (held == count) printf("all held\n");
    fflush(stdout);
    return held == count ? 0 : 7;
}
"""


class RunCgroups(unittest.TestCase):
    """Where the grader may make cgroups, a run's processes together are
    bounded, however small each one stays, and nothing of a run is left in
    the cgroups' folders."""

    def test_the_cgroup_folders_are_found_from_mountinfo_and_membership(self):
        mountinfo = ("36 27 0:32 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
                     "40 36 0:36 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
                     "41 36 0:37 /ci /sys/fs/cgroup/pids rw - cgroup cgroup rw,pids\n"
                     "46 36 0:42 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n")
        membership = "8:pids:/ci/job\n4:memory:/a/b\n0::/\n"
        self.assertEqual(confine._own_cgroups(mountinfo, membership), {
            "memory": "/sys/fs/cgroup/memory/a/b", "pids": "/sys/fs/cgroup/pids/job", "cgroup2": "/sys/fs/cgroup/unified"})
        # A hierarchy mounted below the grader's own cgroup shows nothing of it.
        self.assertEqual(confine._own_cgroups(mountinfo, "8:pids:/other\n"), {})
        self.assertEqual(confine._own_cgroups("30 1 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
                                              "0::/system.slice/runner\n"),
                         {"cgroup2": "/sys/fs/cgroup/system.slice/runner"})

    @staticmethod
    def runs_cgroups(membership):
        """The run's own cgroups, which its membership names."""
        with open("/proc/self/mountinfo", encoding="utf-8") as file:
            own = confine._own_cgroups(file.read(), membership)
        return [folder for name, folder in own.items() if name in ("memory", "pids", "cgroup2")
                and os.path.basename(folder).startswith("jail-")]

    def test_a_run_is_bounded_as_a_whole(self):
        # The bound on processes holds wherever cgroups may be made; the one
        # on memory where the kernel counts it, as the grader checks.
        cgroups = confine.usable_cgroups()
        counted = bool(confine.find_cgroups())
        if not cgroups or not shutil.which("unshare"):
            self.skipTest("no cgroup may be made here (not root, or no memory and pids controllers)")
        conf = confine.Confinement("none", "", cgroups=cgroups, totals=confine.totals(cgroups))
        self.assertIn("bounded as a whole by its cgroup", conf.totals)
        with tempfile.TemporaryDirectory() as scratch:
            folder = os.path.join(scratch, "student")
            os.makedirs(folder)
            with open(os.path.join(scratch, "holder.c"), "w") as file:
                file.write(HOLDER)
            holder = os.path.join(folder, "holder")
            subprocess.run(["cc", "-O1", "-o", holder, os.path.join(scratch, "holder.c")], check=True)
            # Each process under its own limit of 512 MiB; the run's total
            # is what stops it, or lets it be.
            cases = [  # (processes, MiB each, run's memory, run's processes, held, how it ends)
                (6, 200, 512 << 20, 64, False, 128 + signal.SIGKILL),  # killed for memory
                (6, 200, 2 << 30, 64, True, 0),
                (30, 0, 2 << 30, 12, False, 4),  # a fork refused
                (6, 0, 2 << 30, 12, True, 0),
            ]
            for count, size, memory, processes, held, ending in cases:
                if size and not counted:
                    continue
                with self.subTest(processes=count, each=size, memory=memory >> 20, bound=processes):
                    limits = confine.Limits(memory_bytes=512 << 20, run_memory_bytes=memory, run_processes=processes)
                    jail = confine.prepare(conf, scratch, limits)
                    env = dict(os.environ, GRADE_JAIL=jail.settings(folder, os.path.join(scratch, "runs"), limits))
                    # In a PID namespace of its own: it runs as root, unboxed.
                    done = subprocess.run(["unshare", "--pid", "--fork", "--mount-proc", jail.launcher, holder,
                                           str(count), str(size)], env=env, stdin=subprocess.DEVNULL,
                                          capture_output=True, text=True, timeout=120)
                    # unshare ends by the launcher's signal N, or says 128+N.
                    status = done.returncode if done.returncode >= 0 else 128 - done.returncode
                    self.assertEqual(("all held" in done.stdout, status), (held, ending),
                                     (done.stdout, done.stderr))
                    membership = "".join(line + "\n" for line in done.stdout.splitlines() if line[:1].isdigit())
                    made = self.runs_cgroups(membership)
                    self.assertEqual(len(made), len(cgroups), membership)
                    self.assertEqual([folder for folder in made if os.path.isdir(folder)], [])

    def test_a_dead_runs_cgroup_is_swept_and_a_live_one_kept(self):
        cgroups = confine.usable_cgroups()
        if not cgroups:
            self.skipTest("no cgroup may be made here (not root, or no memory and pids controllers)")
        with tempfile.TemporaryDirectory() as scratch:
            jail = confine.prepare(confine.Confinement("none", ""), scratch)
            folder = cgroups[0][1]
            dead, live = (os.path.join(folder, "jail-test-%d-%s" % (os.getpid(), n)) for n in ("dead", "live"))
            for path in (dead, live):
                os.mkdir(path)
            fd = os.open(live, os.O_RDONLY | os.O_DIRECTORY)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX)
                subprocess.run([jail.launcher, "--sweep-cgroups", folder], check=True, timeout=60)
                self.assertEqual((os.path.isdir(dead), os.path.isdir(live)), (False, True))
            finally:
                os.close(fd)
                for path in (dead, live):
                    if os.path.isdir(path):
                        os.rmdir(path)


class LauncherCache(unittest.TestCase):
    """The launcher is built once into the cache and copied into each
    grading's scratch folder; a cached file that another could have
    written is built again, never used."""

    def prepare(self, cache):
        with unittest.mock.patch.dict(os.environ, {confine.CACHE_VARIABLE: cache}):
            scratch = tempfile.mkdtemp()
            self.addCleanup(shutil.rmtree, scratch, True)
            jail = confine.prepare(confine.Confinement("none", ""), scratch)
        # The launcher runs: --tether with a parent that is not its own (none
        # has the pid 0) ends at once with 127.
        done = subprocess.run([jail.launcher, "--tether", "0", "/bin/true"], timeout=60)
        self.assertEqual(done.returncode, 127)
        with open(jail.launcher, "rb") as file:
            return file.read()

    def test_built_once_then_copied_and_built_again_when_another_may_write_it(self):
        with tempfile.TemporaryDirectory() as home:
            cache = os.path.join(home, "cache")
            first = self.prepare(cache)
            (name,) = os.listdir(cache)
            cached = os.path.join(cache, name)
            with open(cached, "rb") as file:
                self.assertEqual(file.read(), first)
            built = os.stat(cached)
            self.assertEqual(self.prepare(cache), first)
            self.assertEqual(os.stat(cached).st_ino, built.st_ino)
            self.assertEqual(stat.S_IMODE(os.stat(cache).st_mode) & 0o022, 0)
            table = [("writable by the others", lambda: os.chmod(cached, 0o757)),
                     ("in a folder the others may write to", lambda: os.chmod(cache, 0o777))]
            for words, spoil in table:
                with self.subTest(words):
                    with open(cached, "r+b") as file:
                        file.write(b"#!/bin/sh\n")  # no launcher any more
                    spoil()
                    self.assertNotEqual(self.prepare(cache)[:10], b"#!/bin/sh\n")
                    os.chmod(cache, 0o700)
            self.assertEqual(os.listdir(cache), [name])

    def test_without_a_cache_the_launcher_is_built_in_the_scratch_folder(self):
        self.assertTrue(self.prepare(""))


class RunFolders(unittest.TestCase):
    def test_a_run_gets_its_folder_in_the_cases_own_where_the_grader_names_it(self):
        # The settings are a student's; GRADE_RUNS, a case's folder, where
        # what a run killed with its launcher leaves goes with the case.
        with tempfile.TemporaryDirectory() as scratch:
            jail = confine.prepare(confine.Confinement("none", ""), scratch)
            student, case = os.path.join(scratch, "s0", "runs"), os.path.join(scratch, "s0", "c1", "runs")
            os.makedirs(case)
            env = dict(jail.environment(os.path.join(scratch, "s0", "bin"), student), PATH="/usr/bin:/bin")
            for words, more, where in (("the student's", {}, student), ("the case's", {"GRADE_RUNS": case}, case)):
                with self.subTest(words):
                    done = subprocess.run([jail.launcher, "/bin/sh", "-c", 'echo "$HOME"'], env=dict(env, **more),
                                          stdout=subprocess.PIPE, text=True, timeout=60)
                    self.assertEqual(os.path.dirname(done.stdout.strip()), where)
                    self.assertTrue(os.path.basename(done.stdout.strip()).startswith("run-"))


class Stages(unittest.TestCase):
    """The compiles first, the programs with the longest cases first, and
    each program's cases once it has compiled, the longest first."""

    def test_each_programs_cases_once_it_has_compiled(self):
        started = []
        cases = {"pgcd": ["P.Long", "P.Short"], "tri": ["T.Mid"]}
        ranks = {"P.Long": 0, "T.Mid": 1, "P.Short": 2}

        class Plan:
            planned = 0

            def jobs(self, index, program):
                self.planned += len(cases[program])
                return [running.Job((index, program, name), lambda key=(index, name): started.append(key)
                                    or CaseResult(key[1], PASSED), (1, ranks[name], index)) for name in cases[program]]

        def compile_job(index, program, ok):
            return running.Job((index, program), lambda: started.append((index, program)) or Compiled(ok, "cc"),
                               (0, ranks[cases[program][0]], index))

        compiling = [compile_job(0, "pgcd", True), compile_job(0, "tri", False), compile_job(1, "tri", True)]
        with tempfile.TemporaryDirectory() as build:
            compiled, outcomes = running.run_stages(compiling, [(2, "tri")], Plan(), 1, running.Stop(),
                                                    lambda text: None, unittest.mock.Mock(sessions=None), build)
        # Student 2's tri is an executable: its case is planned from the
        # start, and waits only for the compiles, among the others.
        self.assertEqual(started, [(0, "pgcd"), (0, "tri"), (1, "tri"),
                                   (0, "P.Long"), (1, "T.Mid"), (2, "T.Mid"), (0, "P.Short")])
        self.assertEqual({k: c.ok for k, c in compiled.items()}, {(0, "pgcd"): True, (0, "tri"): False,
                                                                  (1, "tri"): True})
        self.assertEqual(sorted(outcomes), [(0, "pgcd", "P.Long"), (0, "pgcd", "P.Short"), (1, "tri", "T.Mid"),
                                            (2, "tri", "T.Mid")])

    def test_once_stopped_what_waits_is_not_started(self):
        stop = running.Stop()
        got = {}

        def first():
            stop.set("stopped by ^C")
            return "ran"

        jobs = [running.Job("a", first), running.Job("b", lambda: "ran")]
        running.run_jobs(jobs, 1, stop, lambda key, result: got.__setitem__(key, result) and None, lambda: None,
                         lambda job: "not run")
        self.assertEqual(got, {"a": "ran", "b": "not run"})


class StaleScratch(unittest.TestCase):
    def test_only_the_folders_of_dead_graders_go(self):
        with tempfile.TemporaryDirectory() as parent:
            dead, alive, unmarked, other = (os.path.join(parent, name) for name in (
                "grade-dead", "grade-alive", "grade-unmarked", "other-dead"))
            for folder in (dead, alive, unmarked, other):
                os.makedirs(os.path.join(folder, "s0", "bin"))
            for folder in (dead, other):
                open(os.path.join(folder, confine.ALIVE), "w").close()
            fd = os.open(os.path.join(alive, confine.ALIVE), os.O_RDWR | os.O_CREAT)
            fcntl.flock(fd, fcntl.LOCK_EX)
            try:
                # As another process would see it: a lock held by this one
                # is held, whoever asks, through another descriptor.
                self.assertEqual(confine.remove_stale("grade-", parent), [dead])
            finally:
                os.close(fd)
            self.assertEqual(sorted(os.listdir(parent)), ["grade-alive", "grade-unmarked", "other-dead"])


class FailClosed(unittest.TestCase):
    def test_neither_bubblewrap_nor_root_refuses_unless_waived(self):
        with unittest.mock.patch.dict(os.environ, {confine.BWRAP_VARIABLE: ""}), \
                unittest.mock.patch.object(os, "geteuid", return_value=1000):
            os.environ.pop(confine.FORCE_VARIABLE, None)
            with self.assertRaises(confine.Refused) as refused:
                confine.detect()
            self.assertEqual(str(refused.exception), confine.REFUSED)
            self.assertEqual("\n" in confine.REFUSED, False)
            waived = confine.detect(unconfined=True)
            self.assertEqual((waived.kind, waived.summary), ("none", confine.UNCONFINED))

    def test_the_reserved_users_are_nobody_s_on_this_machine(self):
        import pwd
        taken = pwd.getpwall()[0].pw_uid
        for given, fails in (("60000-60999", False), ("%d-%d" % (taken, taken), True), ("5-3", True),
                             ("x", True)):
            with unittest.mock.patch.dict(os.environ, {confine.USERS_VARIABLE: given}):
                if fails:
                    with self.assertRaises(ValueError):
                        confine.reserved_users()
                elif not any(60000 <= p.pw_uid <= 60999 for p in pwd.getpwall()):
                    self.assertEqual(confine.reserved_users(), (60000, 1000))


class Compiling(unittest.TestCase):
    """compile_one without a box: what reaches the compiler, and what is
    kept of its output, with a stand-in compiler that says what it got."""

    def compile(self, name: str, says: int):
        scratch = tempfile.mkdtemp()
        self.addCleanup(lambda: __import__("shutil").rmtree(scratch, ignore_errors=True))
        student = os.path.join(scratch, "student")
        os.makedirs(student)
        with open(os.path.join(student, name), "w") as file:
            file.write("int main(void) { return 0; }\n")
        open(os.path.join(student, "pgcd.h"), "w").close()
        fake = os.path.join(scratch, "fake-cc")
        with open(fake, "w") as file:
            file.write("#!/bin/sh\nprintf '%%s\\n' \"$*\"; ls; printf 'pgcd.c:1:1: warning: %%0%dd\\n' 0; "
                       "head -c %d /dev/zero | tr '\\0' x; echo; cp pgcd.c pgcd\n" % (10, says))
        os.chmod(fake, 0o755)
        chosen = compiler.Compiler([fake], ["-O2"], [])
        output = os.path.join(scratch, "bin", "pgcd")
        os.makedirs(os.path.dirname(output))
        return compiler.compile_one(chosen, os.path.join(student, name), name, output, os.path.join(scratch, "s0"),
                                    program="pgcd", language="c"), output

    def test_a_name_that_begins_with_a_dash_never_reaches_the_compiler(self):
        done, output = self.compile("-Bx.c", 10)
        self.assertTrue(done.ok)
        self.assertTrue(os.path.isfile(output))
        first = done.output.splitlines()
        self.assertIn("-Bx.c compiled as pgcd.c: a name that begins with - would be read as an option", first[0])
        self.assertIn("-O2 pgcd.c -o pgcd", first[1])
        self.assertEqual(first[2:4], ["pgcd.c", "pgcd.h"])  # the headers beside it came too
        self.assertTrue(any(line.startswith("-Bx.c:1:1: warning:") for line in done.warnings), done.warnings)

    def test_further_sources_keep_plain_names_and_lose_the_others(self):
        scratch = tempfile.mkdtemp()
        self.addCleanup(lambda: __import__("shutil").rmtree(scratch, ignore_errors=True))
        student = os.path.join(scratch, "student", "pgcd")
        os.makedirs(student)
        for name in ("main.c", "outils.c", "-x.c", "outils.h"):
            open(os.path.join(student, name), "w").close()
        fake = os.path.join(scratch, "fake-cc")
        with open(fake, "w") as file:
            file.write("#!/bin/sh\nprintf '%s\\n' \"$*\"; ls; echo 'pgcd-3.c:2:1: warning: w'; cp pgcd.c pgcd\n")
        os.chmod(fake, 0o755)
        output = os.path.join(scratch, "bin", "pgcd")
        os.makedirs(os.path.dirname(output))
        others = [(os.path.join(student, "outils.c"), "pgcd/outils.c"), (os.path.join(student, "-x.c"), "pgcd/-x.c")]
        done = compiler.compile_one(compiler.Compiler([fake], [], []), os.path.join(student, "main.c"), "pgcd/main.c",
                                    output, os.path.join(scratch, "s0"), program="pgcd", others=others)
        lines = done.output.splitlines()
        self.assertTrue(done.ok, done.output)
        self.assertEqual(lines[0], "pgcd/-x.c compiled as pgcd-3.c: a name that begins with - would be read as an option")
        self.assertEqual(lines[1], "pgcd.c outils.c pgcd-3.c -o pgcd")
        self.assertEqual(lines[2:6], ["outils.c", "outils.h", "pgcd-3.c", "pgcd.c"])
        self.assertIn("pgcd/-x.c:2:1: warning: w", done.warnings)
        self.assertEqual(done.command, "%s pgcd/main.c pgcd/outils.c pgcd/-x.c" % fake)

    def test_a_flood_is_kept_up_to_the_cap_and_said_so(self):
        done, _ = self.compile("pgcd.c", 4 * compiler.OUTPUT_CAP)
        self.assertLess(len(done.output), 2 * compiler.OUTPUT_CAP)
        self.assertRegex(done.output.splitlines()[-1], r"^\.\.\. \(\d+ more bytes of the compiler's output not kept\)$")
        cut = int(done.output.splitlines()[-1].split()[1][1:])
        self.assertGreater(cut, 2 * compiler.OUTPUT_CAP)


class OversizedFacts(unittest.TestCase):
    def test_a_line_beyond_the_cap_is_skipped_not_held(self):
        with tempfile.TemporaryDirectory() as folder:
            facts = os.path.join(folder, "facts.jsonl")
            with open(facts, "w") as file:
                file.write(json.dumps({"event": "run", "out": "x" * 5000}) + "\n")
                file.write(json.dumps({"event": "run", "out": "small"}) + "\n")
            with unittest.mock.patch.object(running, "FACTS_LINE_CAP", 1000):
                runs, _, failures, whole = running.read_facts(facts)
            self.assertEqual([r.out for r in runs], ["small"])
            self.assertFalse(whole)
            self.assertEqual(len(failures), 1)


class Reports(unittest.TestCase):
    def test_gradebook(self):
        # Numbers in cells of their own; nothing a spreadsheet reads as a
        # date (no n/m cell anywhere); the mark out of 20, each program the
        # share of its counted cases passed.
        self.assertEqual(exports.gradebook(sample_results()).splitlines(), [
            "student,name,id,pgcd (of 2),tri (of 1),passed,out of,mark (of 20)",
            "alice,,,1,compile error,1,3,5", "Bob <Dupont>,,,absent,1,1,3,10"])
        for line in exports.gradebook(sample_results()).splitlines():
            self.assertNotRegex(line, r"\d+/\d+")

    def test_gradebook_for_a_french_spreadsheet(self):
        results = sample_results()
        results.weights = {"pgcd": 3}
        results.csv = "excel"
        data = report.render(results)["gradebook.csv"]
        self.assertTrue(data.startswith("\ufeff".encode()))
        rows = list(csv.reader(io.StringIO(data.decode("utf-8-sig")), delimiter=";"))
        self.assertEqual(rows[1][-1], "7,5")  # 20 * (3 * 1/2 + 1 * 0) / 4
        self.assertEqual(rows[2][-1], "5")

    def test_cells_a_spreadsheet_would_run_or_garble_are_neutralised(self):
        table = [("=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"), ("+33 6", "'+33 6"),
                 ("-1", "'-1"), ("@SUM(A1)", "'@SUM(A1)"), ("\tx", "'\\x09x"), ("\rx", "'\\x0dx"),
                 ("Zo\u00e9", "Zo\u00e9"), ("a\x1b[31mb", "a\\x1b[31mb"), ("\u202egnp.exe", "\\u202egnp.exe"),
                 ("bad\\xff", "bad\\xff")]
        for given, expected in table:
            with self.subTest(given=given):
                self.assertEqual(exports.safe_cell(given), expected)
        results = sample_results()
        results.students[1].student = "=HYPERLINK(\"http://x\")"
        rows = list(csv.reader(io.StringIO(exports.gradebook(results))))
        self.assertEqual(rows[2][0], "'=HYPERLINK(\"http://x\")")

    def test_an_interrupted_run_marks_the_cells_it_did_not_finish(self):
        results = sample_results()
        results.interrupted = "stopped by SIGTERM"
        pgcd = results.students[0].programs[0]
        pgcd.verdict = V_INTERRUPTED
        pgcd.cases[1] = CaseResult("P.Described/2", NOT_RUN, "not run: stopped by SIGTERM")
        rows = list(csv.reader(io.StringIO(exports.gradebook(results))))
        self.assertEqual(rows[1][3], "interrupted")
        self.assertEqual(rows[1][-3:], ["interrupted", "3", "interrupted"])
        self.assertEqual(rows[2][-1], "10")  # bob's run was done
        data = json.loads(report.render(results)["results.json"])
        self.assertEqual(data["students"][0]["programs"][0]["verdict"], "interrupted")
        self.assertIn("interrupted", report.render(results)["index.html"].decode())

    def test_the_platforms_worksheet_and_feedback_zip(self):
        results = sample_results()
        results.graded_at = "2027-01-04 09:30:00"
        alice = results.students[0]
        alice.student = alice.download = "Alice Lef\u00e8vre_123456_assignsubmission_file"
        alice.name, alice.platform_id = "Alice Lef\u00e8vre", "123456"
        files = report.render(results)
        self.assertEqual(files["worksheet-fr.csv"].decode().splitlines(), [
            "Identifiant,Nom complet,Note,Derni\u00e8re modification (note)",
            "Participant123456,Alice Lef\u00e8vre,5,2027-01-04 09:30:00"])
        self.assertEqual(files["worksheet-en.csv"].decode().splitlines()[1],
                         "Participant 123456,Alice Lef\u00e8vre,5,2027-01-04 09:30:00")
        with zipfile.ZipFile(io.BytesIO(files["feedback.zip"])) as z:
            names = z.namelist()
            page = z.read(names[0]).decode()
        # Only the students of the platform; the page and its saved input
        # beside it, the page's link still leading to it.
        folder = "Alice Lef\u00e8vre_123456_assignsubmission_file/"
        self.assertEqual(names, [folder + "Alice_Lefevre_123456_assignsubmission_file.html",
                                 folder + "Alice_Lefevre_123456_assignsubmission_file/pgcd-1.input"])
        self.assertIn('href="Alice_Lefevre_123456_assignsubmission_file/pgcd-1.input"', page)
        self.assertEqual(report.render(results)["feedback.zip"], files["feedback.zip"])
        self.assertNotIn("feedback.zip", report.render(sample_results()))

    def test_compiler_messages_are_lines(self):
        results = sample_results()
        results.students[0].programs[1].compiled = Compiled(
            False, "cc tri.c", ["tri.c:3:5: error: x"], output="tri.c: In function 'main':\ntri.c:3:5: error: x\n"
                                                                "    3 |     x\n      |     ^")
        page = report.render(results)["alice.html"].decode()
        self.assertIn("tri.c: In function &#x27;main&#x27;:\ntri.c:3:5: error: x\n", page)
        self.assertNotIn("\\x0a", page)

    def test_the_most_telling_difference_first(self):
        waited = CaseResult("W", FAILED, runs=[Run("pgcd", "1\n", ended="waiting")])
        silent = CaseResult("S", FAILED, failures=["it failed"])
        differs = CaseResult("D", FAILED, runs=[Run("pgcd", "1\n", out="Entrez")],
                             differences=[Difference("stdout", "Entrez a", "Entrez", 6, run=0)])
        killed = CaseResult("K", FAILED, runs=[Run("pgcd", "", ended="signalled", signal=11)])
        got = scoring.telling_order(sample_results(), [silent, waited, killed, differs])
        self.assertEqual([c.name for c in got], ["D", "K", "W", "S"])

    def test_inputs_binary_or_cut_are_said_so(self):
        results = sample_results()
        pgcd = results.students[0].programs[0]
        pgcd.cases[1].runs[0].input = bytes(range(256)).decode("latin-1") * 4
        files = report.render(results)
        page = files["alice.html"].decode()
        self.assertIn("1024 bytes of binary data (not text), the first 32", page)
        self.assertEqual(files["alice/pgcd-1.input"], bytes(range(256)) * 4)
        pgcd.cases[1].runs[0].input = "7\n" * 100
        pgcd.cases[1].runs[0].input_size = 787000
        files = report.render(results)
        self.assertIn("alice/pgcd-1.first-200-bytes.input", files)
        self.assertIn("Only its first 200 bytes were kept", files["alice.html"].decode())

    def test_beyond_the_exercise_no_expected_value_is_shown(self):
        results = sample_results()
        mended = results.students[0].programs[0].cases[2]
        mended.runs = [Run("pgcd", "", out="-2147483648\n")]
        mended.differences = [Difference("stdout", "+2147483648\n", "-2147483648\n", 0, run=0)]
        page = report.render(results)["alice.html"].decode()
        beyond = page[page.index("Beyond the exercise"):]
        self.assertIn("This course's own version", beyond)
        self.assertNotIn("Expected", beyond)
        said = " ".join(scoring.summary(mended, results))
        self.assertIn("this course's own version", said)
        self.assertNotIn("expected", said)
        self.assertIn("expected", " ".join(scoring.summary(results.students[0].programs[0].cases[1], results)))

    def test_case_titles_in_words(self):
        table = [("write their whole output without reading: (sommes, InputClosed)", "sommes",
                  "write their whole output without reading: input closed"),
                 ("ends with status 0: pgcd", "pgcd", "ends with status 0"),
                 ("hold the exact coefficients: 29", "pgcd", "hold the exact coefficients: 29"),
                 ("reads two numbers", "pgcd", "reads two numbers"), ("", "pgcd", "answers two ways")]
        for title, program, expected in table:
            with self.subTest(title=title):
                self.assertEqual(scoring.case_title(Case("Described_Pgcd.AnswersTwoWays", program, "described",
                                                         title=title)), expected)

    def test_pages_render_again_from_their_records_byte_for_byte(self):
        results = sample_results()
        files = report.render(results)
        again = report.render(Results.from_data(json.loads(files["results.json"])))
        self.assertEqual(sorted(files), sorted(again))
        for name in files:
            self.assertEqual(files[name], again[name], name)
        self.assertEqual(sorted(files), ["Bob_Dupont.html", "alice.html", "alice/pgcd-1.input", "gradebook.csv",
                                         "index.html", "results.json"])
        self.assertEqual(files["alice/pgcd-1.input"], ("7\n" * 3000).encode())

    def test_a_student_page(self):
        page = report.render(sample_results())["alice.html"].decode()
        for words in ("1 of 2 cases the exercise describes differ", "a space is missing after", "Does not compile",
                      "tri.c:1: error: x", "Beyond the exercise: 1 case differs (not counted)",
                      "Still computing after 10 s", 'href="alice/pgcd-1.input"', "&lt;b&gt;"):
            self.assertTrue(words in page, words)
        for words in ("<b>", "\x1b", "P.Described", "gtest", "ctest"):
            self.assertFalse(words in page, words)

    def test_a_platform_folder_names_the_student_by_name_and_number(self):
        results = sample_results()
        bob = results.students[1]
        bob.student, bob.name, bob.platform_id = "Bob Dupont_102_assignsubmission_file_", "Bob Dupont", "102"
        files = report.render(results)
        self.assertIn("<h1>Bob Dupont (102)</h1>", files["Bob_Dupont_102_assignsubmission_file.html"].decode())
        self.assertIn(">Bob Dupont (102)</a>", files["index.html"].decode())
        self.assertNotIn("assignsubmission", files["index.html"].decode().split("<table>")[1].split("</table>")[0]
                         .replace('href="Bob_Dupont_102_assignsubmission_file.html"', ""))
        out = io.StringIO()
        terminal.class_table(results, out)
        self.assertIn("Bob Dupont (102)", out.getvalue())
        self.assertNotIn("assignsubmission", out.getvalue())
        # The gradebook keeps the folder's name whole, beside the two apart.
        self.assertIn("Bob Dupont_102_assignsubmission_file_,Bob Dupont,102,", files["gradebook.csv"].decode())

    def test_junit_and_json(self):
        results = sample_results()
        out = io.BytesIO()
        exports.write_junit(out, results, {})
        root = ET.fromstring(out.getvalue())
        suites = {s.get("name"): s for s in root.findall("testsuite")}
        self.assertEqual(sorted(suites), ["Bob <Dupont>/pgcd", "Bob <Dupont>/tri", "alice/pgcd", "alice/tri"])
        self.assertEqual((suites["alice/pgcd"].get("failures"), suites["alice/pgcd"].get("skipped")), ("1", "1"))
        self.assertEqual(suites["Bob <Dupont>/pgcd"].get("failures"), "2")
        data = exports.summary_data(results, {})
        alice = data["students"][0]
        self.assertEqual((alice["passed"], alice["total"]), (1, 3))
        self.assertEqual([(p["program"], p["verdict"]) for p in alice["programs"]],
                         [("pgcd", "wrong"), ("tri", "does not compile")])


if __name__ == "__main__":
    unittest.main()

"""The slices of a class (--shard K/N) and their merge (--merge):

    shard_test.py ROOT BUILD LITERAL

ROOT is the source tree (its ./grade and grader/), BUILD the build tree
whose suite ./grade runs (--build), LITERAL the plain C sources that the
class is made of."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT, BUILD, LITERAL = sys.argv[1:4]
sys.path.insert(0, ROOT)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from grader import i18n, report, shard  # noqa: E402
from grader.records import (Case, CaseResult, Program, ProgramResult, Results,  # noqa: E402
                            StudentResult)

import classes  # noqa: E402

# These tests read the grader's English.
i18n.set_language("en")


class Slices(unittest.TestCase):
    def test_parse(self):
        for text, expected in [("1/1", (1, 1)), ("3/4", (3, 4)), (" 2 / 5 ", (2, 5)), ("10/12", (10, 12))]:
            with self.subTest(text=text):
                got = shard.parse(text)
                self.assertEqual((got.index, got.total), expected)
        for text in ["0/4", "5/4", "1/0", "4", "1/2/3", "a/b", "-1/4", "", "1/-2"]:
            with self.subTest(text=text):
                with self.assertRaises(shard.ShardError):
                    shard.parse(text)

    def test_the_slices_cover_each_student_once_in_order(self):
        for count in range(0, 13):
            students = ["s%02d" % i for i in range(count)]
            for total in range(1, 8):
                with self.subTest(students=count, total=total):
                    pieces = [shard.select(students, shard.Shard(k, total)) for k in range(1, total + 1)]
                    self.assertEqual([s for piece in pieces for s in piece], students)
                    sizes = [len(piece) for piece in pieces]
                    self.assertLessEqual(max(sizes) - min(sizes), 1)


def _results(students, flags="-O2"):
    program = Program(name="pgcd", folder="dialogues", description="pgcd", section=1)
    cases = [Case(name="Pgcd.One", program="pgcd", kind="described"),
             Case(name="Pgcd.Two", program="pgcd", kind="mended")]
    records = []
    for name, passed in students:
        outcome = "passed" if passed else "failed"
        records.append(StudentResult(student=name, submitted="sources", programs=[ProgramResult(
            program="pgcd", verdict="passed" if passed else "wrong", source="pgcd.c",
            cases=[CaseResult("Pgcd.One", outcome, "" if passed else "differs"), CaseResult("Pgcd.Two", "passed")])]))
    return Results(programs=[program], cases=cases, students=records, compiler=["C: cc " + flags],
                   confinement="confined by bubblewrap", limits={"cpu": 10, "output_cap": 1 << 20})


CLASS = [("ana", True), ("ben", False), ("cyd", True), ("dan", True), ("eve", False)]


class Merge(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)

    def slice_folder(self, name, k, total, students=None, class_size=None, flags="-O2"):
        """The report folder a --shard k/total run writes for CLASS."""
        chosen = shard.select(CLASS, shard.Shard(k, total)) if students is None else students
        folder = os.path.join(self.scratch.name, name)
        os.makedirs(folder)
        report.write_folder(folder, _results(chosen, flags))
        shard.write_note(folder, shard.Shard(k, total), len(CLASS) if class_size is None else class_size,
                         [s for s, _ in chosen])
        return folder

    def test_merged_records_are_the_whole_class_in_order(self):
        folders = [self.slice_folder("s%d" % k, k, 3) for k in (3, 1, 2)]
        merged = shard.merge(folders)
        self.assertEqual(report.render(merged), report.render(_results(CLASS)))

    def test_refusals(self):
        def missing(make):
            return [make("a", 1, 3), make("c", 3, 3)]

        def twice(make):
            return [make("a", 1, 2), make("b", 1, 2), make("c", 2, 2)]

        def other_class(make):
            return [make("a", 1, 2), make("b", 2, 2, class_size=6)]

        def other_total(make):
            return [make("a", 1, 2), make("b", 2, 3)]

        def other_flags(make):
            return [make("a", 1, 2), make("b", 2, 2, flags="-O0")]

        def in_two(make):
            return [make("a", 1, 2), make("b", 2, 2, students=[CLASS[0]] + CLASS[3:4] + CLASS[4:])]

        def wrong_size(make):
            return [make("a", 1, 2, students=CLASS[:1]), make("b", 2, 2, students=CLASS[1:])]

        def not_a_slice(make):
            folder = make("a", 1, 1)
            os.remove(os.path.join(folder, shard.NOTE))
            return [folder]

        def note_of_others(make):
            folder = make("a", 1, 1)
            shard.write_note(folder, shard.Shard(1, 1), 5, ["ana", "ben", "cyd", "dan", "zed"])
            return [folder]

        table = [(missing, "missing slice 2/3"), (twice, "both slice 1/2"), (other_class, "not the same class"),
                 (other_total, "not the same class"), (other_flags, "other compiler"),
                 (in_two, "ana is in"), (wrong_size, "has 1 of the 5 students, where slice 1/2 has 2"),
                 (not_a_slice, "not the report of a --shard run"), (note_of_others, "other students"),
                 (lambda make: [], "needs the report folders")]
        for index, (build, words) in enumerate(table):
            with self.subTest(case=build.__name__ if hasattr(build, "__name__") else index):
                prefix = "t%d" % index

                def make(name, *args, **kwargs):
                    return self.slice_folder(prefix + name, *args, **kwargs)

                with self.assertRaises(shard.ShardError) as raised:
                    shard.merge(build(make))
                self.assertIn(words, str(raised.exception))


def grade(*args):
    # One time of grading for every run, so that the records of a whole run
    # and of its slices merged can be the same bytes.
    env = dict(os.environ, SOURCE_DATE_EPOCH="1798761600")
    done = subprocess.run([os.path.join(ROOT, "grade"), "--build", BUILD, "--lang", "en"] + list(args),
                          stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, env=env)
    return done.returncode, done.stdout + done.stderr


class Graded(unittest.TestCase):
    """A real class graded once, then in slices merged: the same files."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.folder = os.path.join(cls.scratch.name, "class")
        cls.students = classes.make_class(cls.folder, LITERAL)
        cls.whole = os.path.join(cls.scratch.name, "whole")
        cls.code, cls.said = grade(cls.folder, *classes.PROGRAMS, "--report", cls.whole)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_the_whole_run_tells_the_students_apart(self):
        # The students' rows differ as their sources do, so that a merge
        # that mixed them up would show; not every student passes, and the
        # exit status says so.
        self.assertEqual(self.code, 1, self.said)
        lines = classes.files_of(self.whole)["gradebook.csv"].decode().splitlines()
        full_header = lines[0].split(",")
        # "tri (of 12)": the program, and how many counted cases it has.
        header = [h.split(" (of ")[0] for h in full_header]
        out_of = {h.split(" (of ")[0]: h.split(" (of ")[1].rstrip(")") for h in full_header if " (of " in h}
        rows = {line.split(",")[0]: dict(zip(header, line.split(","))) for line in lines[1:]}
        self.assertEqual(sorted(rows), sorted(self.students))

        def passed(cell, program=None):
            return cell.isdigit() and cell == out_of[program]

        for student in ("zoe", "amine"):
            self.assertTrue(all(passed(rows[student][p], p) for p in classes.PROGRAMS), rows[student])
        self.assertFalse(passed(rows["bruno"]["tri"], "tri"), rows["bruno"])
        self.assertFalse(passed(rows["david"]["copie"], "copie"), rows["david"])
        self.assertEqual((rows["Chloe"]["tri"], rows["Chloe"]["copie"]), ("compile error", "absent"))

    def test_slices_merged_are_the_whole_run_byte_for_byte(self):
        # 7 slices of 5 students: some are empty.
        for total in (2, 7):
            with self.subTest(slices=total):
                folders, seen = [], []
                for k in range(1, total + 1):
                    folder = os.path.join(self.scratch.name, "slice-%d-%d" % (total, k))
                    code, said = grade(self.folder, *classes.PROGRAMS, "--shard", "%d/%d" % (k, total),
                                       "--report", folder)
                    self.assertIn(code, (0, 1), said)
                    seen += shard.read_slice(folder).names
                    folders.append(folder)
                self.assertEqual(sorted(seen), sorted(self.students))
                self.assertEqual(len(seen), len(set(seen)))
                merged = os.path.join(self.scratch.name, "merged-%d" % total)
                code, said = grade("--merge", *reversed(folders), "--report", merged)
                self.assertEqual(code, self.code, said)
                classes.same_report(self, merged, self.whole)

    def test_command_line_refusals(self):
        folder = os.path.join(self.scratch.name, "one")
        grade(self.folder, "sommes", "--shard", "1/2", "--report", folder)
        for args, words in [(["--shard", "3/2"], "K must be one of 1 to N"),
                            (["--merge", folder], "--report DIR is missing"),
                            (["--merge", folder, "--report", folder + "-m", "--junit", folder + ".xml"],
                             "not --junit"),
                            (["--merge", folder, "--report", folder + "-m"], "missing slice 2/2"),
                            ([os.path.join(self.folder, "zoe"), "--shard", "1/2"], "one student's")]:
            with self.subTest(args=args):
                if args[0] == "--shard":
                    args = [self.folder] + args
                code, said = grade(*args)
                self.assertEqual(code, 2, said)
                self.assertIn(words, said)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

"""A small class made from the literal C sources, for the tests of slices
and of the CI templates: students whose names sort otherwise than they
were written, one who passes, one with a fault in a prompt, one whose
source does not compile and who left a program out, one whose files are
named as students name them."""

import os
import zipfile

# The programs graded: enough to tell the students apart, and none whose
# plain C version comes near a run's limits, so that two runs over the same
# sources write the same pages.
PROGRAMS = ["tri", "copie", "sommes"]


def _copy(literal: str, program: str, target: str, change=None) -> None:
    with open(os.path.join(literal, program + ".c"), encoding="utf-8") as file:
        text = file.read()
    if change is not None:
        old, new = change
        assert old in text, (program, old)
        text = text.replace(old, new, 1)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "w", encoding="utf-8") as file:
        file.write(text)


def make_class(folder: str, literal: str) -> list[str]:
    """Writes the class's folders into folder; its students, sorted."""
    os.makedirs(folder)
    students = {
        "zoe": [(p, p + ".c", None) for p in PROGRAMS],
        "bruno": [("tri", "tri.c", ('"Entrez un entier a : "', '"Entrez un entier a :"')),
                  ("copie", "copie.c", None), ("sommes", "sommes.c", None)],
        "Chloe": [("tri", "tri.c", ("int main(void)", "int main(void")), ("sommes", "sommes.c", None)],
        "amine": [("tri", "TP3_tri.c", None), ("copie", os.path.join("copie", "main.c"), None),
                  ("sommes", "Sommes.c", None)],
        "david": [("tri", "tri.c", None), ("copie", "copie.c", ("count = count + 1;", "count = count + 2;")),
                  ("sommes", "sommes.c", None)],
    }
    for student, files in students.items():
        for program, name, change in files:
            _copy(literal, program, os.path.join(folder, student, name), change)
    return sorted(students)


def make_archive(path: str, folder: str) -> None:
    """A .zip of the class, its students' folders under one top folder, as
    a learning platform downloads them."""
    with zipfile.ZipFile(path, "w") as archive:
        for top, _, files in sorted(os.walk(folder)):
            for name in sorted(files):
                full = os.path.join(top, name)
                archive.write(full, os.path.join("submissions", os.path.relpath(full, folder)))


def files_of(folder: str) -> dict[str, bytes]:
    """Every file under folder, by its path there."""
    found = {}
    for top, _, files in os.walk(folder):
        for name in files:
            full = os.path.join(top, name)
            with open(full, "rb") as file:
                found[os.path.relpath(full, folder)] = file.read()
    return found



def same_report(test, got_folder: str, expected_folder: str) -> None:
    """The same files, byte for byte: the class page, the gradebook, the
    students' pages, the inputs saved beside them and results.json."""
    got, expected = files_of(got_folder), files_of(expected_folder)
    test.assertEqual(sorted(got), sorted(expected))
    for name in expected:
        test.assertEqual(got[name], expected[name], name)

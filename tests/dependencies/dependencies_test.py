#!/usr/bin/env python3
"""The table of Debian packages (tools/dependencies) against what depends on
it: the README's install lines name the same packages, every line names
presets that exist, and ./check reports what is missing from a table as the
table says.

    dependencies_test.py SOURCE_DIR
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
NEEDS = {"required", "optional"}


def rows(path):
    """The table's lines: (found by, package, users, need, what)."""
    result = []
    with open(path, encoding="utf-8") as file:
        for number, line in enumerate(file, 1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            fields = line.split(None, 4)
            if len(fields) < 5:
                raise AssertionError(f"{path}:{number}: expected five columns: {line.rstrip()}")
            result.append((number, *fields[:4], fields[4].strip()))
    return result


def installed_by(text):
    """The packages of every `apt-get install` in text, continued lines
    included, up to the first word that is not a package's name."""
    text = text.replace("\\\n", " ")
    packages = set()
    for match in re.finditer(r"apt-get install((?:\s+-\S+)*)((?:[ \t]+[a-z0-9][a-z0-9+.-]+)+)", text):
        packages.update(match.group(2).split())
    return packages


class Table(unittest.TestCase):
    table = os.path.join(SOURCE, "tools", "dependencies")

    def test_the_readme_installs_every_package_of_the_table_and_no_other(self):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as file:
            readme = installed_by(file.read())
        table = {package for _, _, package, _, _, _ in rows(self.table)}
        self.assertEqual(sorted(table - readme), [], "in tools/dependencies, but in no install line of README.md")
        self.assertEqual(sorted(readme - table), [], "in an install line of README.md, but not in tools/dependencies")

    def test_every_line_names_presets_that_exist_and_a_need(self):
        with open(os.path.join(SOURCE, "CMakePresets.json"), encoding="utf-8") as file:
            presets = {preset["name"] for preset in json.load(file)["workflowPresets"]}
        users = presets | {"all", "bench"}
        for number, found, package, who, need, what in rows(self.table):
            with self.subTest(line=number, package=package):
                self.assertLessEqual(set(who.split(",")), users, f"{who}: known are {sorted(users)}")
                self.assertIn(need, NEEDS)
                self.assertTrue(what)
                self.assertTrue(found.startswith("/") or "/" not in found, f"{found}: a path starts with /")


class Check(unittest.TestCase):
    """./check's reading of a table, on a table of its own: what it finds,
    what it leaves to bench/run, and that a missing required package stops it
    before anything is built."""

    TABLE = """\
# found by               package   for            need      what
sh                       there     release        required  a command on the PATH
/                        there     all            required  a path
/no/such/folder/*.a      pattern   wasm           optional  a pattern that matches nothing
no-such-command-here     command   aarch64,bench  required  a command that is not there
no-such-command-here     command   libcxx         optional  the same package twice
no-such-command-here     timing    bench          required  for bench/run only
"""

    def run_check(self, *arguments):
        """./check on the table above, with a cmake first on the PATH that
        only leaves a mark, so that a check that goes on builds nothing."""
        with tempfile.TemporaryDirectory() as scratch:
            table = os.path.join(scratch, "dependencies")
            with open(table, "w", encoding="utf-8") as file:
                file.write(self.TABLE)
            cmake = os.path.join(scratch, "cmake")
            with open(cmake, "w", encoding="utf-8") as file:
                file.write(f"#!/bin/sh\ntouch '{scratch}/built'\nexit 3\n")
            os.chmod(cmake, 0o755)
            environment = dict(os.environ, CHECK_DEPENDENCIES=table, PATH=scratch + os.pathsep + os.environ["PATH"])
            run = subprocess.run([os.path.join(SOURCE, "check"), *arguments], capture_output=True, text=True,
                                 env=environment, timeout=30, check=False)
            self.assertFalse(os.path.exists(os.path.join(scratch, "built")), "./check went on to build")
            return run

    def test_lists_each_missing_package_of_the_presets_once(self):
        run = self.run_check("--missing")
        self.assertEqual((run.returncode, run.stdout.split()), (0, ["pattern", "command"]), run.stderr)

    def test_stops_on_a_missing_required_package_and_names_it(self):
        run = self.run_check()
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("no-such-command-here: a command that is not there", run.stderr)
        self.assertIn("apt-get install command\n", run.stderr)
        self.assertIn("skipped: a pattern that matches nothing", run.stderr)
        self.assertNotIn("timing", run.stderr)
        self.assertEqual(run.stdout, "")


if __name__ == "__main__":
    unittest.main(verbosity=2)

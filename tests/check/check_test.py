#!/usr/bin/env python3
"""./check's run of the presets, on a copy of it in a scratch folder with a
cmake and a ctest of its own first on the PATH, which note each step and fail
those they are told to: every preset is run whatever became of the ones
before it, each announced with the time it begins, and the run ends with a
line per preset and one that says which failed.

    check_test.py SOURCE_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))

with open(os.path.join(SOURCE, "check"), encoding="utf-8") as _file:
    PRESETS = re.search(r"^presets=\(([^)]*)\)", _file.read(), re.M).group(1).split()

# cmake --preset P, cmake --build --preset P and ctest --preset P: each
# notes "STEP P" and fails where FAIL names "P:STEP"; a failing ctest lists
# two failed tests where ctest does.
TOOL = """#!/bin/sh
step=$(basename "$0")
[ "$1" = --build ] && step=build && shift
[ "$step" = cmake ] && step=configure
preset=$2
echo "$step $preset" >> "$LOG"
case " $FAIL " in
  *" $preset:$step "*)
    if [ "$step" = ctest ]; then
      mkdir -p "build/$preset/Testing/Temporary"
      printf '12:lint.tidy\\n40:Runner.NothingOfARunOutlivesIt\\n' > "build/$preset/Testing/Temporary/LastTestsFailed.log"
    fi
    exit 1 ;;
esac
exit 0
"""


class Check(unittest.TestCase):

    def run_check(self, fail=""):
        """./check's steps, their log, its output and status, with the steps
        that FAIL names failing."""
        with tempfile.TemporaryDirectory() as scratch:
            shutil.copy(os.path.join(SOURCE, "check"), scratch)
            table = os.path.join(scratch, "dependencies")
            with open(table, "w", encoding="utf-8") as file:
                file.write("sh  there  all  required  a command on the PATH\n")
            tools = os.path.join(scratch, "tools")
            os.makedirs(tools)
            for name in ("cmake", "ctest"):
                with open(os.path.join(tools, name), "w", encoding="utf-8") as file:
                    file.write(TOOL)
                os.chmod(os.path.join(tools, name), 0o755)
            log = os.path.join(scratch, "steps")
            environment = dict(os.environ, CHECK_DEPENDENCIES=table, LOG=log, FAIL=fail,
                               PATH=tools + os.pathsep + os.environ["PATH"])
            run = subprocess.run([os.path.join(scratch, "check")], capture_output=True, text=True,
                                 env=environment, stdin=subprocess.DEVNULL, timeout=60, check=False)
            with open(log, encoding="utf-8") as file:
                steps = file.read().splitlines()
        return steps, run.stdout.splitlines(), run.returncode, run.stderr

    def summary(self, lines):
        """The lines after the summary's heading, by preset, and the last."""
        self.assertIn("==== ./check: every preset", lines)
        rows = lines[lines.index("==== ./check: every preset") + 1:-1]
        self.assertEqual([r.split()[0] for r in rows], PRESETS)
        return dict(zip(PRESETS, rows)), lines[-1]

    def test_every_preset_passes(self):
        steps, lines, status, err = self.run_check()
        self.assertEqual(status, 0, err)
        self.assertEqual(steps, ["%s %s" % (s, p) for p in PRESETS for s in ("configure", "build", "ctest")])
        begun = [re.fullmatch(r"==== \./check: (\S+), from \d\d:\d\d:\d\d", l) for l in lines]
        self.assertEqual([m.group(1) for m in begun if m], PRESETS)
        rows, last = self.summary(lines)
        for preset, row in rows.items():
            self.assertRegex(row, r"^%s +passed +\d+ s$" % preset)
        self.assertEqual(last, "./check: all %d presets passed" % len(PRESETS))

    def test_each_failure_is_said_and_the_others_run(self):
        # (what fails, the steps not run, what each failed preset's row says,
        # the presets skipped, the last line)
        table = [
            ("sanitize:ctest", [], {"sanitize": "tests: lint.tidy Runner.NothingOfARunOutlivesIt"}, [],
             "./check: failed: sanitize"),
            ("libcxx:build aarch64:configure", ["ctest libcxx", "build aarch64", "ctest aarch64"],
             {"libcxx": "build", "aarch64": "configure"}, [], "./check: failed: libcxx aarch64"),
            ("release:build", ["ctest release"] + ["%s wasm" % s for s in ("configure", "build", "ctest")],
             {"release": "build"}, ["wasm"], "./check: failed: release; skipped: wasm"),
            ("release:ctest", [], {"release": "tests: lint.tidy"}, [], "./check: failed: release"),
        ]
        for fail, not_run, said, skipped, last_line in table:
            with self.subTest(fail=fail):
                steps, lines, status, err = self.run_check(fail)
                self.assertEqual(status, 1, err)
                expected = ["%s %s" % (s, p) for p in PRESETS for s in ("configure", "build", "ctest")]
                self.assertEqual(steps, [s for s in expected if s not in not_run])
                rows, last = self.summary(lines)
                for preset, row in rows.items():
                    if preset in said:
                        self.assertRegex(row, r"^%s +failed +\d+ s +%s" % (preset, re.escape(said[preset])))
                    elif preset in skipped:
                        self.assertRegex(row, r"^%s +skipped +it needs the programs of release, which failed \(build\)$"
                                         % preset)
                    else:
                        self.assertRegex(row, r"^%s +passed +\d+ s$" % preset)
                self.assertEqual(last, last_line)


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""The CI templates of templates/, run on a small class:

    templates_test.py ROOT BUILD LITERAL GITLAB_CI_LOCAL

The GitLab templates run as they are under gitlab-ci-local with its shell
executor; the GitHub workflows are read by a YAML parser, checked for the
keys a workflow needs, and their steps run in order in a scratch folder,
the matrix expanded and the artifact actions played by copies, which is
enough to tell a command, a path or an artifact's name that does not fit.
Both find console-exercises-grade first in PATH: ./grade on BUILD's suite.
Exit status 77 when gitlab-ci-local or rsync (which it needs) is missing."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

ROOT, BUILD, LITERAL, GITLAB_CI_LOCAL = sys.argv[1:5]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import classes  # noqa: E402

TEMPLATES = os.path.join(ROOT, "templates")
PROGRAMS = " ".join(classes.PROGRAMS)


def _scratch(test: unittest.TestCase) -> str:
    scratch = tempfile.TemporaryDirectory()
    test.addCleanup(scratch.cleanup)
    return scratch.name


def _environment(scratch: str) -> dict[str, str]:
    """PATH with console-exercises-grade first, as an installed grader."""
    tools = os.path.join(scratch, "tools")
    os.makedirs(tools)
    command = os.path.join(tools, "console-exercises-grade")
    with open(command, "w", encoding="utf-8") as file:
        file.write('#!/bin/sh\nexec "%s" --build "%s" "$@"\n' % (os.path.join(ROOT, "grade"), BUILD))
    os.chmod(command, 0o755)
    return dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"], GIT_AUTHOR_NAME="t",
                GIT_AUTHOR_EMAIL="t@example.org", GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@example.org")


def _whole(env: dict[str, str], path: str, report: str) -> int:
    """One run over the whole class, as the merge should give it."""
    return subprocess.run(["console-exercises-grade", path] + classes.PROGRAMS + ["--report", report], env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode


def _junit_cases(path: str) -> list[ElementTree.Element]:
    return list(ElementTree.parse(path).getroot().iter("testcase"))


class GitLab(unittest.TestCase):
    def pipeline(self, template: str, fill) -> tuple[str, int, str, dict[str, str]]:
        """A repository holding the template as .gitlab-ci.yml and what fill
        puts beside it, run by gitlab-ci-local: its folder, its exit status,
        what it printed, and the environment used."""
        scratch = _scratch(self)
        env = _environment(scratch)
        repo = os.path.join(scratch, "repo")
        os.makedirs(repo)
        shutil.copyfile(os.path.join(TEMPLATES, "gitlab", template), os.path.join(repo, ".gitlab-ci.yml"))
        fill(repo)
        for command in (["git", "init", "-q"], ["git", "add", "-A"], ["git", "commit", "-qm", "the class"]):
            subprocess.run(command, cwd=repo, env=env, check=True)
        done = subprocess.run([GITLAB_CI_LOCAL, "--force-shell-executor", "--shell-isolation",
                               "--artifacts-to-source", "--home", os.path.join(scratch, "home"),
                               "--variable", "PROGRAMS=" + PROGRAMS],
                              cwd=repo, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return repo, done.returncode, done.stdout, env

    def test_course_grades_in_parallel_jobs_and_merges_as_one_run(self):
        made = {}

        def fill(repo):
            made["students"] = classes.make_class(os.path.join(repo, "..", "class"), LITERAL)
            classes.make_archive(os.path.join(repo, "submissions.zip"), os.path.join(repo, "..", "class"))

        repo, code, said, env = self.pipeline("course.gitlab-ci.yml", fill)
        self.assertEqual(code, 0, said)
        # Four slices of five students, each in a job of its own, then one merge.
        for job in ["grade: [%d/4]" % k for k in range(1, 5)] + ["gradebook"]:
            self.assertRegex(said, r"PASS +%s" % re.escape(job))
        whole = os.path.join(repo, "..", "whole")
        self.assertEqual(_whole(env, os.path.join(repo, "submissions.zip"), whole), 1)
        classes.same_report(self, os.path.join(repo, "class"), whole)
        self.assertEqual(sorted(os.listdir(os.path.join(repo, "shards"))), ["1", "2", "3", "4"])

    def test_student_publishes_junit_and_page(self):
        for name, change, passes in [("passes", None, True),
                                     ("fails", ('"Entrez un entier a : "', '"Entrez un entier a :"'), False)]:
            with self.subTest(student=name):
                def fill(repo):
                    for program in classes.PROGRAMS:
                        classes._copy(LITERAL, program, os.path.join(repo, program + ".c"),
                                      change if program == "tri" else None)

                repo, code, said, _ = self.pipeline("student.gitlab-ci.yml", fill)
                self.assertEqual(code == 0, passes, said)
                self.assertRegex(said, r"(PASS|FAIL) +grade")
                # The page and every case, published even when a case fails.
                self.assertTrue(os.path.isfile(os.path.join(repo, "report", "index.html")), said)
                cases = _junit_cases(os.path.join(repo, "junit.xml"))
                self.assertTrue(cases)
                # Only counted cases fail; the wrong prompt is tri's.
                failed = [c for c in cases if c.find("failure") is not None or c.find("error") is not None]
                self.assertEqual(bool(failed), not passes)
                self.assertTrue(all(".tri." in c.get("classname", "") for c in failed), failed)


# The GitHub workflows.

def _load(name: str) -> dict:
    import yaml
    with open(os.path.join(TEMPLATES, "github", name), encoding="utf-8") as file:
        workflow = yaml.safe_load(file)
    # YAML 1.1 reads the key "on" as true.
    if True in workflow:
        workflow["on"] = workflow.pop(True)
    return workflow


EXPRESSION = re.compile(r"\$\{\{\s*([^}]*?)\s*\}\}")


def _expand(text, context: dict[str, str]):
    if not isinstance(text, str):
        return text

    def value(match):
        if match.group(1) not in context:
            raise AssertionError("an expression this test does not know: %s" % match.group(0))
        return context[match.group(1)]

    return EXPRESSION.sub(value, text)


class Runner:
    """Plays one job's steps in a workspace of its own, the artifacts kept
    in a folder shared by the jobs of the run."""

    def __init__(self, repo: str, artifacts: str, scratch: str, env: dict[str, str]) -> None:
        self.repo, self.artifacts, self.scratch, self.env = repo, artifacts, scratch, env
        self.count = 0

    def job(self, workflow: dict, job: dict, matrix: dict[str, str], total: int) -> bool:
        self.count += 1
        workspace = os.path.join(self.scratch, "job%d" % self.count)
        os.makedirs(workspace)
        context = {"vars.GRADER_PACKAGE": "", "strategy.job-total": str(total)}
        context.update({"matrix." + k: v for k, v in matrix.items()})
        env = dict(self.env)
        env.update({k: _expand(str(v), context) for k, v in workflow.get("env", {}).items()})
        failed = False
        for step in job["steps"]:
            condition = step.get("if")
            if failed and condition != "always()":
                continue
            assert condition in (None, "always()"), condition
            if "run" in step:
                done = subprocess.run(["bash", "-e", "-c", _expand(step["run"], context)], cwd=workspace, env=env,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                if done.returncode != 0:
                    self.said = done.stdout
                    failed = True
                continue
            action, _, version = step["uses"].partition("@")
            assert version, step["uses"]
            given = {k: _expand(str(v), context) for k, v in step.get("with", {}).items()}
            if action == "actions/checkout":
                shutil.copytree(self.repo, workspace, dirs_exist_ok=True)
            elif action == "actions/upload-artifact":
                # One folder: its files at the artifact's top; several
                # paths: each where it lies in the workspace.
                target = os.path.join(self.artifacts, given["name"])
                assert not os.path.exists(target), "two artifacts named %s" % given["name"]
                paths = [p.strip() for p in given["path"].split("\n") if p.strip()]
                for path in paths:
                    source = os.path.join(workspace, path)
                    assert os.path.exists(source), "nothing to upload at %s" % path
                    place = target if len(paths) == 1 else os.path.join(target, path)
                    if os.path.isdir(source):
                        shutil.copytree(source, place, dirs_exist_ok=True)
                    else:
                        os.makedirs(os.path.dirname(place) if len(paths) > 1 else place, exist_ok=True)
                        shutil.copy(source, place)
            elif action == "actions/download-artifact":
                pattern = re.compile(re.escape(given["pattern"]).replace("\\*", ".*") + "$")
                names = [n for n in sorted(os.listdir(self.artifacts)) if pattern.match(n)]
                assert names, "no artifact matches %s" % given["pattern"]
                for name in names:
                    shutil.copytree(os.path.join(self.artifacts, name), os.path.join(workspace, given["path"], name))
            elif action == "mikepenz/action-junit-report":
                assert _junit_cases(os.path.join(workspace, given["report_paths"])), "no case in the JUnit file"
            else:
                raise AssertionError("an action this test does not know: %s" % action)
        return not failed


class GitHub(unittest.TestCase):
    def check_shape(self, workflow: dict) -> None:
        self.assertIsInstance(workflow.get("name"), str)
        self.assertTrue(workflow.get("on"))
        jobs = workflow["jobs"]
        for name, job in jobs.items():
            with self.subTest(job=name):
                self.assertIn("runs-on", job)
                needs = job.get("needs", [])
                for needed in [needs] if isinstance(needs, str) else needs:
                    self.assertIn(needed, jobs)
                for step in job["steps"]:
                    self.assertEqual(len({"run", "uses"} & set(step)), 1, step)

    def test_course(self):
        workflow = _load("course.yml")
        self.check_shape(workflow)
        shards = workflow["jobs"]["grade"]["strategy"]["matrix"]["shard"]
        self.assertEqual(shards, list(range(1, len(shards) + 1)))
        self.assertEqual(workflow["jobs"]["gradebook"]["needs"], "grade")

        scratch = _scratch(self)
        env = _environment(scratch)
        env["PROGRAMS"] = PROGRAMS
        repo = os.path.join(scratch, "repo")
        classes.make_class(os.path.join(scratch, "class"), LITERAL)
        os.makedirs(repo)
        classes.make_archive(os.path.join(repo, workflow["env"]["CLASS"]), os.path.join(scratch, "class"))
        workflow["env"].pop("PROGRAMS")
        runner = Runner(repo, os.path.join(scratch, "artifacts"), scratch, env)
        for shard in shards:
            self.assertTrue(runner.job(workflow, workflow["jobs"]["grade"], {"shard": str(shard)}, len(shards)),
                            getattr(runner, "said", ""))
        self.assertTrue(runner.job(workflow, workflow["jobs"]["gradebook"], {}, 1), getattr(runner, "said", ""))
        whole = os.path.join(scratch, "whole")
        self.assertEqual(_whole(env, os.path.join(repo, workflow["env"]["CLASS"]), whole), 1)
        classes.same_report(self, os.path.join(scratch, "artifacts", "class"), whole)

    def test_student(self):
        workflow = _load("student.yml")
        self.check_shape(workflow)
        scratch = _scratch(self)
        env = _environment(scratch)
        env["PROGRAMS"] = PROGRAMS
        workflow["env"].pop("PROGRAMS")
        repo = os.path.join(scratch, "repo")
        for program in classes.PROGRAMS:
            classes._copy(LITERAL, program, os.path.join(repo, program + ".c"))
        runner = Runner(repo, os.path.join(scratch, "artifacts"), scratch, env)
        self.assertTrue(runner.job(workflow, workflow["jobs"]["grade"], {}, 1), getattr(runner, "said", ""))
        published = os.path.join(scratch, "artifacts", "grading report")
        self.assertTrue(os.path.isfile(os.path.join(published, "report", "index.html")))
        self.assertTrue(_junit_cases(os.path.join(published, "junit.xml")))


if __name__ == "__main__":
    missing = [tool for tool in ("rsync",) if shutil.which(tool) is None]
    if not os.access(GITLAB_CI_LOCAL, os.X_OK):
        missing.append("gitlab-ci-local (npm ci)")
    try:
        import yaml  # noqa: F401
    except ImportError:
        missing.append("python3-yaml")
    if missing:
        print("missing %s; skipped" % ", ".join(missing))
        sys.exit(77)
    unittest.main(argv=sys.argv[:1], verbosity=2)

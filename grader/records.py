"""The grader's records. Every record turns into plain JSON data and back
(to_data / from_data), so that results.json holds all that the reports are
rendered from. Bytes written by a program are kept as strings whose code
points are the byte values (latin-1), as the runner writes them."""

from __future__ import annotations

import dataclasses
from dataclasses import dataclass, field
from typing import Any, Optional

# The kinds of cases. Only "described" counts in a score.
KINDS = ("described", "implementer", "mended", "streams")
COUNTED = "described"

# Case statuses. Anything but "passed" is not a pass.
PASSED, FAILED, UNCHECKED, NOT_RUN = "passed", "failed", "unchecked", "not run"

# A program's verdict for one student.
V_PASSED, V_WRONG, V_ABSENT, V_COMPILE_ERROR = "passed", "wrong", "not submitted", "does not compile"
# A program whose cases were not all run because the run stopped early.
V_INTERRUPTED = "interrupted"


def _from(cls, data: dict[str, Any]):
    """A dataclass from its data, ignoring keys it does not know."""
    names = {f.name for f in dataclasses.fields(cls)}
    return cls(**{k: v for k, v in data.items() if k in names})


@dataclass
class Program:
    name: str
    folder: str = ""
    description: str = ""
    section: int = 1
    reads: Optional[str] = None
    reads_input: bool = False
    filter: bool = False

    @classmethod
    def from_data(cls, data: dict[str, Any]) -> "Program":
        return _from(cls, data)


@dataclass
class Case:
    name: str
    program: str
    kind: str
    executable: str = ""
    arguments: list[str] = field(default_factory=list)
    working_directory: str = "."
    long: bool = False
    title: str = ""

    @classmethod
    def from_data(cls, data: dict[str, Any]) -> "Case":
        return _from(cls, data)

    @property
    def counted(self) -> bool:
        return self.kind == COUNTED


@dataclass
class Run:
    """One run of a program within a case, as the runner reported it."""
    program: str = ""
    input: str = ""
    input_size: Optional[int] = None  # set when input holds only the first bytes
    stdin: str = "bytes"
    stdout: str = "collected"
    out: str = ""
    out_size: Optional[int] = None
    err: str = ""
    err_size: Optional[int] = None
    status: Optional[int] = None
    signal: int = 0
    ended: str = "exited"
    cpu_limit: float = 0  # the processor time the run had, 0 when unknown or unlimited

    @classmethod
    def from_data(cls, data: dict[str, Any]) -> "Run":
        return _from(cls, data)


@dataclass
class Difference:
    """The first difference of a run's stdout, stderr or status. expected and
    actual hold the bytes from expected_start (a window around offset when
    they are long); their whole lengths are expected_size and actual_size."""
    what: str
    expected: str
    actual: str
    offset: int
    run: int = -1  # index into the case's runs, -1 when none came before
    expected_start: int = 0
    expected_size: Optional[int] = None
    actual_size: Optional[int] = None

    @classmethod
    def from_data(cls, data: dict[str, Any]) -> "Difference":
        return _from(cls, data)


@dataclass
class CaseResult:
    name: str
    status: str
    reason: str = ""  # plain words when there is no difference to show
    runs: list[Run] = field(default_factory=list)
    differences: list[Difference] = field(default_factory=list)
    failures: list[str] = field(default_factory=list)
    seconds: float = 0.0  # not kept in results.json

    def to_data(self) -> dict[str, Any]:
        data: dict[str, Any] = {"name": self.name, "status": self.status}
        if self.reason:
            data["reason"] = self.reason
        if self.status != PASSED:
            if self.runs:
                data["runs"] = [_compact(r) for r in self.runs]
            if self.differences:
                data["differences"] = [_compact(d) for d in self.differences]
            if self.failures:
                data["failures"] = list(self.failures)
        return data

    @classmethod
    def from_data(cls, data: dict[str, Any]) -> "CaseResult":
        return cls(name=data["name"], status=data["status"], reason=data.get("reason", ""),
                   runs=[Run.from_data(r) for r in data.get("runs", [])],
                   differences=[Difference.from_data(d) for d in data.get("differences", [])],
                   failures=list(data.get("failures", [])))


@dataclass
class Compiled:
    """The result of compiling one program's source."""
    ok: bool
    command: str  # as shown: the compiler's name, the flags and the file's name
    errors: list[str] = field(default_factory=list)  # the first error lines
    warnings: list[str] = field(default_factory=list)
    output: str = ""  # all the compiler wrote, trimmed

    @classmethod
    def from_data(cls, data: dict[str, Any]) -> "Compiled":
        return _from(cls, data)


@dataclass
class ProgramResult:
    program: str
    verdict: str
    source: str = ""  # the file graded, as found in the submission
    note: str = ""  # why it was not graded, when it was refused or ambiguous
    compiled: Optional[Compiled] = None
    cases: list[CaseResult] = field(default_factory=list)

    def to_data(self) -> dict[str, Any]:
        data: dict[str, Any] = {"program": self.program, "verdict": self.verdict}
        if self.source:
            data["source"] = self.source
        if self.note:
            data["note"] = self.note
        if self.compiled is not None:
            data["compiled"] = _compact(self.compiled)
        data["cases"] = [c.to_data() for c in self.cases]
        return data

    @classmethod
    def from_data(cls, data: dict[str, Any]) -> "ProgramResult":
        compiled = data.get("compiled")
        return cls(program=data["program"], verdict=data["verdict"], source=data.get("source", ""),
                   note=data.get("note", ""), compiled=Compiled.from_data(compiled) if compiled else None,
                   cases=[CaseResult.from_data(c) for c in data.get("cases", [])])


@dataclass
class StudentResult:
    student: str
    submitted: str  # "sources", "executables" or "nothing"
    notes: list[str] = field(default_factory=list)  # files unmatched, ambiguous or refused
    programs: list[ProgramResult] = field(default_factory=list)
    # From a learning platform's download folder name (FULLNAME_ID_...):
    # the student's name, the participant's number, the folder's name.
    name: str = ""
    platform_id: str = ""
    download: str = ""

    def shown(self) -> str:
        """How the pages and the terminal name the student: the name and the
        participant's number read from a platform's folder name, else the
        folder's name."""
        return "%s (%s)" % (self.name, self.platform_id) if self.name and self.platform_id else self.student

    def to_data(self) -> dict[str, Any]:
        data = {"student": self.student, "submitted": self.submitted, "notes": list(self.notes),
                "programs": [p.to_data() for p in self.programs]}
        for key in ("name", "platform_id", "download"):
            if getattr(self, key):
                data[key] = getattr(self, key)
        return data

    @classmethod
    def from_data(cls, data: dict[str, Any]) -> "StudentResult":
        return cls(student=data["student"], submitted=data.get("submitted", "nothing"),
                   notes=list(data.get("notes", [])),
                   programs=[ProgramResult.from_data(p) for p in data.get("programs", [])],
                   name=data.get("name", ""), platform_id=data.get("platform_id", ""),
                   download=data.get("download", ""))


@dataclass
class Results:
    """Everything a report is rendered from."""
    programs: list[Program]  # the programs graded, in the manifest's order
    cases: list[Case]  # the cases run, in the manifest's order
    students: list[StudentResult]
    compiler: list[str] = field(default_factory=list)  # lines: the compilers and their flags
    confinement: str = ""
    single: bool = False  # PATH was one student's folder
    interrupted: str = ""  # why the run stopped early, if it did
    limits: dict[str, int] = field(default_factory=dict)  # cpu (s), output_cap (bytes)
    notes: list[str] = field(default_factory=list)  # about the class's folder: what was not graded
    # The mark: its scale, each program's weight (1 when not given), the
    # assignment graded, if one was named.
    scale: float = 20
    weights: dict[str, float] = field(default_factory=dict)
    assignment: str = ""
    # When the grades were made (UTC, "YYYY-MM-DD HH:MM:SS"), for the
    # platform's worksheet.
    graded_at: str = ""
    csv: str = "comma"  # gradebook.csv's dialect: "comma", or "excel" (";", decimal commas, a BOM)

    FORMAT = 1

    def to_data(self) -> dict[str, Any]:
        return {
            "format": self.FORMAT,
            "programs": [_compact(p) for p in self.programs],
            "cases": [{k: v for k, v in _compact(c).items() if k in ("name", "program", "kind", "title", "long")}
                      for c in self.cases],
            "compiler": list(self.compiler),
            "confinement": self.confinement,
            "single": self.single,
            "interrupted": self.interrupted,
            "limits": dict(self.limits),
            "notes": list(self.notes),
            "scale": self.scale,
            "weights": dict(self.weights),
            "assignment": self.assignment,
            "graded_at": self.graded_at,
            "csv": self.csv,
            "students": [s.to_data() for s in self.students],
        }

    @classmethod
    def from_data(cls, data: dict[str, Any]) -> "Results":
        if data.get("format") != cls.FORMAT:
            raise ValueError("results of format %r, not %d" % (data.get("format"), cls.FORMAT))
        return cls(programs=[Program.from_data(p) for p in data["programs"]],
                   cases=[Case.from_data(c) for c in data["cases"]],
                   students=[StudentResult.from_data(s) for s in data["students"]],
                   compiler=list(data.get("compiler", [])), confinement=data.get("confinement", ""),
                   single=bool(data.get("single", False)), interrupted=data.get("interrupted", ""),
                   limits=dict(data.get("limits", {})), notes=list(data.get("notes", [])),
                   scale=data.get("scale", 20), weights=dict(data.get("weights", {})),
                   assignment=data.get("assignment", ""), graded_at=data.get("graded_at", ""),
                   csv=data.get("csv", "comma"))

    def case(self, name: str) -> Case:
        return self._index()[name]

    def _index(self) -> dict[str, Case]:
        index = getattr(self, "_cases_by_name", None)
        if index is None or len(index) != len(self.cases):
            index = {c.name: c for c in self.cases}
            object.__setattr__(self, "_cases_by_name", index)
        return index


def _compact(record) -> dict[str, Any]:
    """A record's data without the fields left at their defaults."""
    data = {}
    for f in dataclasses.fields(record):
        value = getattr(record, f.name)
        default = f.default if f.default is not dataclasses.MISSING else (
            f.default_factory() if f.default_factory is not dataclasses.MISSING else dataclasses.MISSING)
        if value != default or default is dataclasses.MISSING:
            data[f.name] = value
    data.pop("seconds", None)
    return data

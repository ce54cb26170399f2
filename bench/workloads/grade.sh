# The grader: a class of 30 students' sources of the twenty programs, and
# one student's twenty compiled programs, each beside the time of compiling
# the same sources alone (cc, the grader's flags, as many at once as there
# are processors). A grading takes seconds to minutes, so these rows run
# each command twice (after one warm-up, which also tells the grader how
# long each case takes, the order it starts them in, and builds its
# launcher into the cache, as a teacher's first grading does) instead of
# ten times.
#
# The class: the plain C versions of the tests (tests/grade/literal), under
# the names students give them (pgcd.c, TP3_pgcd.c, Pgcd.c, pgcd/main.c),
# a few of them with a first course's fault (tests/grade/wrong) and one
# that does not compile; everything a teacher's class would show.

grade_class='
import os, shutil, sys
root, out = sys.argv[1], sys.argv[2]
literal = os.path.join(root, "tests/grade/literal")
wrong = os.path.join(root, "tests/grade/wrong")
names = sorted(f[:-2] for f in os.listdir(literal) if f.endswith(".c"))
styles = [lambda n: n + ".c", lambda n: "TP3_" + n + ".c", lambda n: n.capitalize() + ".c",
          lambda n: os.path.join(n, "main.c")]
for s in range(30):
    student = os.path.join(out, "etudiant%02d" % (s + 1))
    for i, name in enumerate(names):
        target = os.path.join(student, styles[(s + i) % len(styles)](name))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        faulty = os.path.join(wrong, name + ".c")
        source = faulty if s % 5 == 4 and os.path.exists(faulty) else os.path.join(literal, name + ".c")
        shutil.copyfile(source, target)
    if s == 7:
        with open(os.path.join(student, "tableau.c"), "w") as f:
            f.write("int main(void) { return t[0]; }\n")
'
generate_grade_data() {
  rm -rf "$DATA/grade.tmp" && mkdir -p "$DATA/grade.tmp"
  python3 -c "$grade_class" "$PWD" "$DATA/grade.tmp/class"
  # One student's twenty programs, compiled once.
  mkdir -p "$DATA/grade.tmp/compiled"
  for source in tests/grade/literal/*.c; do
    cc -std=c11 -O2 -fwrapv -Wall "$source" -o "$DATA/grade.tmp/compiled/$(basename "$source" .c)" -lm
  done
  mv "$DATA/grade.tmp" "$DATA/grade"
}
[[ -d $DATA/grade ]] || generate_grade_data

# Compiling alone: every source of a folder, in parallel, into a scratch folder.
export GRADE_BENCH_OUT=$(mktemp -d)
trap 'rm -rf "$runs" "$GRADE_BENCH_OUT"' EXIT
compile_alone="find SOURCES -name '*.c' -print0 | xargs -0 -P \$(nproc) -I{} sh -c 'cc -std=c11 -O2 -fwrapv -Wall \"\$1\" -o \"\$GRADE_BENCH_OUT/\$(echo \"\$1\" | tr / _)\" -lm 2>/dev/null || true' sh {}"

# compare_few LABEL GOAL ANCHOR PROGRAM: as compare, with two runs each.
# A goal in seconds ("<= 120 s") bounds the program's own time, the ratio
# to compiling alone given beside it; a goal without a unit, the ratio.
compare_few() {
  local label=$1 goal=$2 anchor=$3 program=$4
  local json=$runs/$(echo "$label" | tr -c 'a-zA-Z0-9' _).json
  echo "== $label"
  hyperfine --warmup 1 --runs 2 --export-json "$json" -n anchor "$anchor" -n program "$program"
  python3 - "$json" "$label" "$goal" "$anchor" "$program" >> "$results" <<'PY'
import json, re, sys
path, label, goal, anchor, program = sys.argv[1:]
timed = json.load(open(path))["results"]
means = {r["command"]: r["mean"] for r in timed}
cpu = {r["command"]: r["user"] + r["system"] for r in timed}
cpu_ratio = cpu["program"] / cpu["anchor"] if cpu["anchor"] > 0 else float("nan")
ratio = means["program"] / means["anchor"]
bound = re.match(r"\s*<=\s*([0-9.]+)( s\b)?", goal)
measured = means["program"] if bound and bound.group(2) else ratio
verdict = "no goal" if not bound else ("met" if measured <= float(bound.group(1)) else "MISSED")
def cell(command): return "`" + command.replace("|", "\\|") + "`"
print(f"| {label} | {cell(program)}: {means['program']:.2f} s | {cell(anchor)}: {means['anchor']:.2f} s "
      f"| {ratio:.3f} | {cpu_ratio:.3f} | {goal} | {verdict} |")
print(f"-> {label}: {means['program']:.2f} s, {ratio:.3f} times compiling alone, against a goal of {goal}: {verdict}",
      file=sys.stderr)
PY
}

# A class of 30 from its sources, the counted cases only (as ./grade runs
# them unless --beyond is given): at most 30 s on 15 processors.
compare_few "grade, a class of 30 x 20 programs from sources" "<= 30 s" \
  "${compile_alone//SOURCES/\$DATA/grade/class}" \
  "./grade \$DATA/grade/class > /dev/null || true"

# One student's twenty sources, compiled and graded: at most 2 s.
compare_few "grade, one student's twenty sources" "<= 2 s" \
  "${compile_alone//SOURCES/tests/grade/literal}" \
  "./grade tests/grade/literal > /dev/null || true"

# One student's twenty compiled programs that do all the cases ask, this
# build's own: at most 5 s.
compare_few "grade, one student's twenty compiled programs (this build's)" "<= 5 s" \
  "${compile_alone//SOURCES/tests/grade/literal}" \
  "./grade \$BIN --beyond > /dev/null || true"

# The same for a plain C student's, the literal versions compiled: some of
# its runs beyond the exercise compute until their budget is spent (pgcd's
# 32-bit subtractions, a write that fails), so this is the row that the
# 5 s are for.
compare_few "grade, one student's twenty compiled plain C programs" "<= 5 s" \
  "${compile_alone//SOURCES/tests/grade/literal}" \
  "./grade \$DATA/grade/compiled --beyond > /dev/null || true"

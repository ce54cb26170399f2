#!/usr/bin/env bash
# A class graded in one run and in slices, timed in one hyperfine run:
#
#   bench/grade_shards.sh [PROGRAM...]      the programs graded (all twenty
#                                           by default)
#
# The class is CLASS_SIZE students (200), each the plain C sources of
# tests/grade/literal copied into a folder of their own. Timed, each beside
# the one run over the whole class (the anchor), as a ratio to it:
#   - one slice of SHARDS (4) alone, with all the processors: what each job
#     takes when the SHARDS jobs of a CI service run on machines of their own;
#   - the SHARDS slices at once on this one machine, its processors shared
#     between them (--jobs divided): the cost of slicing itself;
#   - the merge of the slices' reports.
# RUNS (1) runs of each. The merged gradebook and class page are compared
# with the one run's. The table goes to bench/results/grade_shards.md. Not
# part of bench/run's workloads: one run of 200 students over the twenty
# programs takes many minutes.
set -euo pipefail
cd "$(dirname "$0")/.."

size=${CLASS_SIZE:-200} shards=${SHARDS:-4} runs=${RUNS:-1}
if ! command -v hyperfine >/dev/null; then
  echo "bench/grade_shards.sh: hyperfine is missing; on Debian: apt-get install hyperfine" >&2
  exit 1
fi
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((i = 1; i <= size; i++)); do
  student=$work/class/$(printf 'student%03d' "$i")
  mkdir -p "$student"
  cp tests/grade/literal/*.c "$student/"
done

# The build is done above: no run below builds, or waits for a build.
grade="$PWD/grade --build $PWD/build/release"
programs="$*"
jobs=$(nproc)
share=$((jobs / shards > 0 ? jobs / shards : 1))
slices=""
for ((k = 1; k <= shards; k++)); do
  slices+="$grade $work/class $programs --jobs $share --shard $k/$shards --report $work/slice-$k > /dev/null 2>&1 & "
done

hyperfine --runs "$runs" --ignore-failure --export-json "$work/times.json" \
  -n "one run" "$grade $work/class $programs --report $work/whole > /dev/null 2>&1" \
  -n "one slice of $shards" "$grade $work/class $programs --shard 1/$shards --report $work/one > /dev/null 2>&1" \
  -n "$shards slices at once, $share processors each" "$slices wait" \
  -n "the merge" "$grade --merge $work/slice-* --report $work/merged > /dev/null 2>&1"

same=yes
for file in index.html gradebook.csv results.json; do
  cmp -s "$work/whole/$file" "$work/merged/$file" || same="NO ($file differs)"
done
mkdir -p bench/results
python3 - "$work/times.json" "$size" "${programs:-all twenty}" "$jobs" "$same" > bench/results/grade_shards.md <<'PY'
import json, subprocess, sys
path, size, programs, jobs, same = sys.argv[1:]
results = json.load(open(path))["results"]
anchor = results[0]["mean"]
commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True, text=True).stdout.strip()
print("# A class graded in one run and in slices\n")
print("%s students (the literal sources), programs: %s; %s processors; commit %s.\n" % (size, programs, jobs, commit))
print("| what | time | ratio to one run |")
print("|---|---|---|")
for r in results:
    print("| %s | %.1f s | %.3f |" % (r["command"], r["mean"], r["mean"] / anchor))
print("\nThe merged index.html, gradebook.csv and results.json are those of one run: %s." % same)
PY
cat bench/results/grade_shards.md

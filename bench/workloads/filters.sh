# The text filters on generated texts of 1 GiB, 256 MiB and 100 MiB held in
# the page cache: each beside its floor, a plain loop that only reads the
# same text in 128 KiB blocks (statistiques) or reads it and writes it back
# (decalage), so that the ratio is what the work on the bytes adds; then
# beside a standard tool that does the same pass over its input, with the
# output to /dev/null and into a pipe; and the WebAssembly build's modules
# under Node.js's WASI beside the native programs.

# Words, capitals and numbers on lines of 0 to 200 bytes: 32 MiB of lines
# drawn at random, repeated up to the size asked for (too long a period for
# any branch predictor to learn).
filters_text='
import random, sys
size = int(sys.argv[1])
rng = random.Random(20240601)
words = ("le la les un une des et de du en dans pour par sur avec sans sous entre vers chez mais ou "
         "donc car texte ligne mot lettre chiffre nombre table bonjour soir matin jour annee programme "
         "fichier entree sortie octet caractere compte longue courte bord bloc tampon debut fin suite "
         "valeur somme").split()
def token():
    r = rng.random()
    if r < 0.70: return rng.choice(words)
    if r < 0.82: return rng.choice(words).capitalize()
    if r < 0.86: return rng.choice(words).upper()
    if r < 0.97: return str(rng.randrange(0, 10 ** rng.randrange(1, 7)))
    return rng.choice(",;:.!?()-\x27\"")
def line():
    n = rng.randrange(0, 201)
    parts, length = [], 0
    while length < n:
        t = token()
        parts.append(t)
        length += len(t) + 1
    return " ".join(parts)[:n] + "\n"
lines, total = [], 0
while total < min(size, 32 << 20):
    lines.append(line())
    total += len(lines[-1])
block = "".join(lines).encode()
written = 0
while written < size:
    part = block[: size - written]
    sys.stdout.buffer.write(part)
    written += len(part)
'
generate text_1g python3 -c "$filters_text" $((1 << 30))
# (bench/tools/cache_state keeps a copy of the 256 MiB text, text_256m.source,
# to write it again from: made again with the text.)
[[ -s $DATA/text_256m ]] || rm -f "$DATA/text_256m.source"
generate text_256m python3 -c "$filters_text" $((256 << 20))
generate text_100m python3 -c "$filters_text" $((100 << 20))
# The same texts without any b, for jusqua_b to copy whole. Every file is
# written in blocks of 32 MiB: a file written in small pieces (as by
# `tr b c <`, 4 KiB at a time) reads back more slowly, by 70% here, and each
# row's floor would no longer be the same.
without_b='
import sys
while block := sys.stdin.buffer.read(32 << 20):
    sys.stdout.buffer.write(block.replace(b"b", b"c"))
'
generate text_1g_sans_b python3 -c "$without_b" < "$DATA/text_1g"
generate text_100m_sans_b python3 -c "$without_b" < "$DATA/text_100m"

cc -O2 -o "$DATA/floor" bench/tools/floor.c

# The release build's statistiques and decalage compiled again with their
# AVX2 paths left unused (FILTERS_WITHOUT_AVX2), for the SSE2 paths' rows;
# statistiques a third time without its SSE2 path for LZCNT either, as it
# runs on a processor that has neither.
without() {
  python3 - "$@" <<'PY'
import json, shlex, subprocess, sys
name, output, *defines = sys.argv[1:]
for entry in json.load(open("build/release/compile_commands.json")):
    if entry["file"].endswith(f"/filters/{name}.cpp"):
        words = shlex.split(entry["command"])
        flags = [w for w in words[1:] if w.startswith(("-D", "-I", "-O", "-std", "-f", "-m", "-W"))]
        defines = [f"-D{define}" for define in defines]
        subprocess.run([words[0], *flags, *defines, entry["file"], "-o", output], check=True)
        break
else:
    sys.exit(f"no compile command for filters/{name}.cpp in build/release")
PY
}
without statistiques "$DATA/statistiques_sse2" FILTERS_WITHOUT_AVX2
without statistiques "$DATA/statistiques_sse2_bsr" FILTERS_WITHOUT_AVX2 FILTERS_WITHOUT_LZCNT
without decalage "$DATA/decalage_sse2" FILTERS_WITHOUT_AVX2

# statistiques and decalage beside their floors on 256 MiB, in each state of
# the page cache that a user's file is met in (bench/tools/cache_state,
# which hyperfine runs before every run of the program and of its floor
# alike; bench/README.md says what each state stands for):
#   written     just written by another program, 4 MiB a write
#   written-4k  just written 4 KiB a write, as tr and the C library write
#   cat         read back from the disk by cat
#   first       read in by the command's own first run (the floor's for
#               the floor, the program's for the program)
#   others      read in by the other filters' runs
# then each filter in the state cat leaves, with every processor loaded.
state_file=\$DATA/text_256m
state_tool=bench/tools/cache_state
declare -A others_of=(
  [statistiques]="\$BIN/decalage < $state_file > /dev/null; \$BIN/copie < $state_file > /dev/null; \$BIN/jusqua_b < $state_file > /dev/null"
  [decalage]="\$BIN/statistiques < $state_file > /dev/null; \$BIN/copie < $state_file > /dev/null; \$BIN/jusqua_b < $state_file > /dev/null"
)
declare -A state_names=(
  [written]="just written (4 MiB writes)"
  [written-4k]="just written (4 KiB writes)"
  [cat]="read back by cat"
  [first]="read in by its own first run"
  [others]="left by the other filters"
)
# state_row FILTER FLOOR_MODE STATE [LABEL_PREFIX]: one row, FILTER beside
# `floor FLOOR_MODE` on the 256 MiB text in STATE.
state_row() {
  local filter=$1 mode=$2 state=$3 prefix=${4:-}
  local program="\$BIN/$filter < $state_file > /dev/null"
  local floor="\$DATA/floor $mode < $state_file > /dev/null"
  local prepare_floor="$state_tool $state $state_file" prepare_program="$state_tool $state $state_file"
  case $state in
    first)
      prepare_floor="$state_tool first $state_file '$floor'"
      prepare_program="$state_tool first $state_file '$program'"
      ;;
    others)
      prepare_floor="$state_tool others $state_file '${others_of[$filter]}'"
      prepare_program=$prepare_floor
      ;;
  esac
  local against="reading it"
  [[ $mode == write ]] && against="reading and writing it"
  compare "$prefix$filter, 256 MiB ${state_names[$state]}, against $against" "<= 1.25" \
    "$floor" "$program" "$prepare_floor" "$prepare_program"
}
for state in written written-4k cat first others; do
  state_row statistiques read "$state"
  state_row decalage write "$state"
done
loaded state_row statistiques read cat "loaded: "
loaded state_row decalage write cat "loaded: "

# Into the page cache, the same way before each group of rows
# (bench/tools/in_cache: dropped from it and read back whole, 128 KiB at a
# time, as cat or the floor reads it). The pages that hold a file in the
# cache are as large as the way it came there made them, and statistiques
# and decalage, which map a large file, fault once for each run of small
# pages, where the floor's copies cost the same either way: read back in
# 128 KiB blocks, 100 MiB map with some 1.7 ms of system time; read back in
# 32 MiB blocks, or just written, with 4 to 5 ms, and the SSE2 programs took
# 1.8 times their floor instead of 1.2. Before each group rather than once:
# a machine may page out the files that no run has read for a while (this
# one's memory monitor takes a file idle for two minutes out of the cache
# entirely), and the first run of the next row would read it back in its
# own way.
text=\$DATA/text_1g
sans_b=\$DATA/text_1g_sans_b

for size in 1g 100m; do
  bench/tools/in_cache "$DATA/text_$size"
  label=${size/g/ GiB}
  label=${label/m/ MiB}
  compare "statistiques, $label, against reading it" "<= 1.25" \
    "\$DATA/floor read < \$DATA/text_$size" "\$BIN/statistiques < \$DATA/text_$size > /dev/null"
  compare "statistiques on SSE2, $label, against reading it" "<= 1.5" \
    "\$DATA/floor read < \$DATA/text_$size" "\$DATA/statistiques_sse2 < \$DATA/text_$size > /dev/null"
  compare "statistiques on SSE2 without LZCNT, $label, against reading it" \
    "none (bsr in place of lzcnt, as on a processor without it)" \
    "\$DATA/floor read < \$DATA/text_$size" "\$DATA/statistiques_sse2_bsr < \$DATA/text_$size > /dev/null"
  compare "decalage, $label, against reading and writing it" "<= 1.25" \
    "\$DATA/floor write < \$DATA/text_$size > /dev/null" "\$BIN/decalage < \$DATA/text_$size > /dev/null"
  compare "decalage on SSE2, $label, against reading and writing it" "<= 1.5" \
    "\$DATA/floor write < \$DATA/text_$size > /dev/null" "\$DATA/decalage_sse2 < \$DATA/text_$size > /dev/null"
done

bench/tools/in_cache "$DATA/text_1g"
compare "statistiques, 1 GiB, to /dev/null" "<= 1" \
  "wc -l < $text > /dev/null" "\$BIN/statistiques < $text > /dev/null"
compare "statistiques, 1 GiB, into a pipe" "<= 1" \
  "wc -l < $text | cat > /dev/null" "\$BIN/statistiques < $text | cat > /dev/null"
compare "statistiques against wc -lL, 1 GiB" "<= 0.1" \
  "wc -lL < $text > /dev/null" "\$BIN/statistiques < $text > /dev/null"

compare "copie, 1 GiB file to /dev/null" "<= 1" \
  "cat < $text > /dev/null" "\$BIN/copie < $text > /dev/null"
compare "copie, 1 GiB file into a pipe" "<= 1" \
  "cat < $text | cat > /dev/null" "\$BIN/copie < $text | cat > /dev/null"
compare "copie, 1 GiB pipe to /dev/null" "<= 1" \
  "cat $text | cat > /dev/null" "cat $text | \$BIN/copie > /dev/null"
compare "copie, 1 GiB pipe into a pipe" "<= 1" \
  "cat $text | cat | cat > /dev/null" "cat $text | \$BIN/copie | cat > /dev/null"

compare "decalage, 1 GiB, to /dev/null" "<= 0.25" \
  "tr 'a-z' 'k-za-j' < $text > /dev/null" "\$BIN/decalage < $text > /dev/null"
compare "decalage, 1 GiB, into a pipe" "<= 0.25" \
  "tr 'a-z' 'k-za-j' < $text | cat > /dev/null" "\$BIN/decalage < $text | cat > /dev/null"

bench/tools/in_cache "$DATA/text_1g_sans_b"
compare "jusqua_b, 1 GiB without b, to /dev/null" "<= 1" \
  "cat < $sans_b > /dev/null" "\$BIN/jusqua_b < $sans_b > /dev/null"
compare "jusqua_b, 1 GiB without b, into a pipe" "<= 1" \
  "cat < $sans_b | cat > /dev/null" "\$BIN/jusqua_b < $sans_b | cat > /dev/null"
# (grep ends with status 1 when it finds no b, as it is meant to here.)
compare "jusqua_b against grep -c b, 1 GiB without b" "<= 1" \
  "grep -c b < $sans_b > /dev/null || [ \$? -eq 1 ]" "\$BIN/jusqua_b < $sans_b > /dev/null"

# The rows against standard tools again, with every processor loaded.
bench/tools/in_cache "$DATA/text_1g" "$DATA/text_1g_sans_b"
loaded compare "loaded: statistiques, 1 GiB, to /dev/null" "<= 1" \
  "wc -l < $text > /dev/null" "\$BIN/statistiques < $text > /dev/null"
loaded compare "loaded: decalage, 1 GiB, to /dev/null" "<= 0.25" \
  "tr 'a-z' 'k-za-j' < $text > /dev/null" "\$BIN/decalage < $text > /dev/null"
loaded compare "loaded: jusqua_b against grep -c b, 1 GiB without b" "<= 1" \
  "grep -c b < $sans_b > /dev/null || [ \$? -eq 1 ]" "\$BIN/jusqua_b < $sans_b > /dev/null"

# The WebAssembly build's filters under Node.js's WASI, each on 100 MiB, 20
# times: the module compiled once and 20 fresh instances of it, as the page
# runs it, against node starting and the native program run 20 times, so
# that node's own start (some 40 ms) is on both sides. Built when the wasm
# build is configured (cmake --preset wasm), else left out.
if [[ -f build/wasm/build.ninja ]] && command -v node > /dev/null; then
  cmake --build --preset wasm --target statistiques decalage jusqua_b copie > /dev/null
  wasi_runs=20
  native_runs="i=0; while [ \$i -lt $wasi_runs ]; do \$BIN/%s < \$DATA/%s > /dev/null; i=\$((i + 1)); done"
  bench/tools/in_cache "$DATA/text_100m" "$DATA/text_100m_sans_b"
  for name in statistiques decalage jusqua_b copie; do
    input=text_100m
    [[ $name == jusqua_b ]] && input=text_100m_sans_b
    goal="<= 1.5"
    # copie does no work of its own on the bytes: natively the kernel moves
    # them (sendfile), where a module must read each block into its memory
    # and write it out again.
    [[ $name == copie ]] && goal="none (what WASI's reads and writes cost)"
    compare "$name under Node.js's WASI, 100 MiB, $wasi_runs runs" "$goal" \
      "node -e 0; $(printf "$native_runs" "$name" "$input")" \
      "node --no-warnings cmake/wasi-run.mjs build/wasm/bin/$name.wasm --input \$DATA/$input --runs $wasi_runs > /dev/null"
  done
else
  echo "== the WebAssembly rows are left out: no wasm build (cmake --preset wasm) or no node" >&2
fi

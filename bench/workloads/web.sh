# The page against the native programs: statistiques and decalage on 10 MB
# and 100 MB of text chosen as a file in the page, in headless chromium,
# beside the native program on the same file, timed in the same run; and
# how long a 5 MB paste holds the page (bench/workloads/web.mjs says how).
# WEB_RUNS sets the page's runs (5), WEB_ONLY=PROGRAM:MB measures that
# program on that size only, and no paste (e.g. statistiques:100). Needs
# the WebAssembly build's tools and chromium (`CHROMIUM` names another).
web_chromium=${CHROMIUM:-$(command -v chromium || true)}
if [[ -z $web_chromium ]] || ! command -v node >/dev/null; then
  echo "== web: skipped, chromium or node is missing (apt-get install chromium nodejs npm)"
  echo "| web: the page against the native programs | - | - | - | - | skipped: no chromium or node |" >> "$results"
else
  cmake --preset wasm >/dev/null
  cmake --build --preset wasm >/dev/null
  CHROMIUM=$web_chromium node bench/workloads/web.mjs --page build/wasm/page --bin "$BIN" \
    --modules build/wasm/npm/node_modules --data "$DATA" --runs "${WEB_RUNS:-5}" \
    ${WEB_ONLY:+--only "$WEB_ONLY"} >> "$results"
fi

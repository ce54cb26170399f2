# The matches game with its input ended: 1e8 matches make some 28 million
# moves, all printed: 1253968361 bytes, output-bound. The anchor, yes, writes as
# many bytes of similar lines; both go through the same reader.
compare "allumettes, 1e8 matches, input ended, into a pipe" "<= 2" \
  "yes 'Il y a 99999999 allumettes, j en enleve 6.' | head -c 1253968361 > /dev/null" \
  "printf '100000000\\n0\\n' | \$BIN/allumettes | head -c 1253968361 > /dev/null"

# A billion matches with the input ended: the game runs to its verdict, and
# its output is exactly as long as the rules make it.
check_output "allumettes, 1e9 matches, input ended" "$(python3 bench/tools/allumettes_size.py 1000000000)" \
  "printf '1000000000\\n0\\n' | $BIN/allumettes"

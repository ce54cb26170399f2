# The matches game with its input ended: 1e8 matches make some 28 million
# moves, all printed: 1253968361 bytes, output-bound. The anchor writes as many
# bytes of similar lines.
compare "allumettes, 1e8 matches, input ended, into a pipe" "<= 2" \
  "yes 'Il y a 99999999 allumettes, j en enleve 6.' | head -c 1253968361 | cat > /dev/null" \
  "printf '100000000\\n0\\n' | \$BIN/allumettes | cat > /dev/null"

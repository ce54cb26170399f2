# The calculation dialogues.

# pgcd: the pair that takes the most subtractions step by step,
# 3221225475 of them (seconds one at a time), against starting a program
# that prints nothing: the computation should not show.
compare "pgcd, -1 and -2147483648 (3.2e9 subtractions)" "<= 1" \
  "printf '%s\\n' -1 -2147483648 | /bin/true > /dev/null" \
  "printf '%s\\n' -1 -2147483648 | \$BIN/pgcd > /dev/null"

# suite_u, output-bound: the lines for i = 2 to 1e8 into a pipe, 1738888887
# bytes, against seq printing the same indices one a line, 888888896 bytes.
# Twice seq's byte rate is a time ratio of 1738888887 / 888888896 / 2.
compare "suite_u, n = 1e8, into a pipe" "<= 0.978 (2x the byte rate)" \
  "seq 2 100000000 | cat > /dev/null" \
  "printf '100000000\\n' | \$BIN/suite_u | cat > /dev/null"

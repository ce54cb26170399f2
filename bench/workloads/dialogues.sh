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

# operations reading a real of 100 MB of digits: the reader keeps a bounded
# number of them, so the whole dialogue stays within a few megabytes.
generate real_100m python3 -c '
import sys
sys.stdout.write("7 2\n0.1" + "3" * (100 * 1000 * 1000) + " 2.5\n")'
check_memory "operations, a 100 MB real" 61440 "\$BIN/operations < \$DATA/real_100m"

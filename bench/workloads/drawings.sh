# The drawings into a pipe, against `yes` writing as many bytes into the
# same reader, `head -c`, which reads the same bytes the same way on both
# sides.
#
# motifs, x = 20000 and y = 50000: 1600030032 bytes, runs of one byte each,
# so the pipe and its reader set the pace. Goal: at least the byte rate of `yes`.
compare "motifs, x = 20000, y = 50000, into a pipe" "<= 1" \
  "yes xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx | head -c 1600030032 > /dev/null" \
  "printf '20000\\n50000\\n' | \$BIN/motifs | head -c 1600030032 > /dev/null"

# triangle, last = 2000: 583517276 bytes, mostly the digits of coefficients
# of up to 601 digits. Goal: at least half the byte rate of `yes`.
compare "triangle, last = 2000, into a pipe" "<= 2" \
  "yes '     1  2000 1999000 1331334000 664668499500' | head -c 583517276 > /dev/null" \
  "echo 2000 | \$BIN/triangle | head -c 583517276 > /dev/null"

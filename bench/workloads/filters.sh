# The text filters on a generated 1 GiB text held in the page cache, each
# beside a standard tool that does the same pass over its input, with the
# output to /dev/null and into a pipe.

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

compare "jusqua_b, 1 GiB without b, to /dev/null" "<= 1" \
  "cat < $sans_b > /dev/null" "\$BIN/jusqua_b < $sans_b > /dev/null"
compare "jusqua_b, 1 GiB without b, into a pipe" "<= 1" \
  "cat < $sans_b | cat > /dev/null" "\$BIN/jusqua_b < $sans_b | cat > /dev/null"

# Start-up: each of the twenty programs, on the input of its example in the
# README, against a C program that prints one line, from the same input to
# the same /dev/null. A run this short is timed in a loop (see compare), so
# what is compared is the cost of starting: loading, the libraries linked,
# the first page faults.
cc -O2 -o "$DATA/hello" bench/tools/hello.c

startup() {
  local name=$1 input=$2
  printf "$input" > "$DATA/startup_$name"
  compare "$name, start-up" "<= 1.1" \
    "\$DATA/hello < \$DATA/startup_$name > /dev/null" "\$BIN/$name < \$DATA/startup_$name > /dev/null"
}

startup allumettes '10\n1\n3\n6\n'
startup operations '7 2\n1.5 0.5\n'
startup tri '3\n1\n2\n0\n'
startup pgcd '1071\n462\n'
startup suite_u '60\n'
startup motifs '3\n4\n'
startup triangle '12\n'
startup statistiques 'Bonjour\n'
startup copie 'Bonjour\n'
startup decalage 'bonjour\n'
startup jusqua_b 'abc\n'
for name in temperatures sommes cinquieme_terme tableau recurrence syracuse chiffres binaire caracteres; do
  startup "$name" ''
done

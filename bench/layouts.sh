#!/usr/bin/env bash
# The layouts by name against the same layouts written by hand in the first
# argument, on one input: --booklet against the duplex selection laid out
# two-up, and --nup 4 against four places with their offsets. Interleaved so
# that a change of the machine's load weighs on both alike: in each round,
# for each job, the hand-written layout and the named one, each first in
# every other round. Prints the
# median times and the median of the rounds' ratios (named / by hand), and
# checks that both list the same sheets.
#
#   bench/layouts.sh QUIRLEX INPUT.dvi [ROUNDS]   (default 15 rounds)
#
# Example, on the generated 42 MB input of run.sh:
#   cmake --preset release -DQUIRLEX_BENCH=ON && cmake --build build/release -j2 \
#     --target quirlex quirlex-gendvi
#   build/release/bench/quirlex-gendvi /dev/shm/book.dvi 3000 1
#   bench/layouts.sh build/release/quirlex /dev/shm/book.dvi
set -euo pipefail

if (($# < 2 || $# > 3)) || [[ ! -x $1 || ! -r $2 ]]; then
  sed -n '10p' "$0" | cut -c3- >&2
  exit 2
fi
Quirlex=$(realpath "$1") Input=$(realpath "$2") Rounds=${3:-15}
[[ $Rounds =~ ^[1-9][0-9]*$ ]] || { echo "ROUNDS must be a positive number" >&2; exit 2; }

if [[ -d /dev/shm && -w /dev/shm ]]; then
  Work=$(mktemp -d /dev/shm/quirlex-layouts.XXXXXX)
else
  Work=$(mktemp -d)
fi
trap 'rm -rf "$Work"' EXIT

# The page count, from the named booklet's own line: "booklet: N pages ...".
"$Quirlex" --booklet --paper=a4 "$Input" "$Work/probe.dvi" >"$Work/probe.txt"
Pages=$(sed -n 's/^booklet: \([0-9]*\) pages.*/\1/p' "$Work/probe.txt")
[[ -n $Pages ]] || { cat "$Work/probe.txt" >&2; exit 1; }

# The booklet's duplex order by hand: sheet s (from 1) takes m-2s+2 and 2s-1
# on its front, 2s and m-2s+1 on its back; pages beyond the count are blanks.
m=$(((Pages + 3) / 4 * 4))
Order=
page() { if (($1 <= Pages)); then echo "$1"; else echo "*"; fi; }
for ((s = 1; s <= m / 4; s++)); do
  Order+="$(page $((m - 2 * s + 2))),$(page $((2 * s - 1))),$(page $((2 * s))),$(page $((m - 2 * s + 1))),"
done
Order=${Order%,}

Names=(booklet nup-4)
Hand=("[$Order]2:0,1(148.5mm,0mm)" "4:0,1(105mm,0mm),2(0mm,148.5mm),3(105mm,148.5mm)")
Named=("--booklet" "--nup=4")

# timed COMMAND...: runs it with its output gone, sets Us to its wall time in µs.
timed() {
  local Start End
  Start=$(date +%s%N)
  "$@" >"$Work/console.txt" 2>&1 || { cat "$Work/console.txt" >&2; exit 1; }
  End=$(date +%s%N)
  Us=$(((End - Start) / 1000))
}

median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }

# One warm-up round, which also checks that both list the same sheets.
for j in "${!Names[@]}"; do
  "$Quirlex" "${Hand[$j]}" "$Input" "$Work/hand.dvi" | sed -n '4,$p' >"$Work/hand.txt"
  "$Quirlex" --paper=a4 ${Named[$j]} "$Input" "$Work/named.dvi" | sed -n '5,$p' >"$Work/named.txt"
  cmp -s "$Work/hand.txt" "$Work/named.txt" ||
    { echo "${Names[$j]}: the sheets differ" >&2; diff "$Work/hand.txt" "$Work/named.txt" | head >&2; exit 1; }
done

declare -A HandUs NamedUs Ratios
for ((r = 0; r < Rounds; r++)); do
  for j in "${!Names[@]}"; do
    rm -f "$Work/hand.dvi" "$Work/named.dvi"
    # Each first in every other round: neither gains from coming second.
    if ((r % 2)); then
      timed "$Quirlex" --paper=a4 ${Named[$j]} "$Input" "$Work/named.dvi"
      N=$Us
    fi
    timed "$Quirlex" "${Hand[$j]}" "$Input" "$Work/hand.dvi"
    H=$Us
    if ((r % 2 == 0)); then
      timed "$Quirlex" --paper=a4 ${Named[$j]} "$Input" "$Work/named.dvi"
      N=$Us
    fi
    HandUs[$j]+="$H " NamedUs[$j]+="$N " Ratios[$j]+="$((N * 1000 / H)) "
  done
done

echo "input: $Input ($(stat -c %s "$Input") bytes, $Pages pages), $Rounds rounds"
echo "| job | by hand, median ms | by name, median ms | by name / by hand |"
echo "| --- | --- | --- | --- |"
for j in "${!Names[@]}"; do
  # shellcheck disable=SC2086 # the lists are words on purpose
  H=$(median ${HandUs[$j]}) N=$(median ${NamedUs[$j]}) R=$(median ${Ratios[$j]})
  printf '| %s | %d.%d | %d.%d | %d.%03d |\n' "${Names[$j]}" $((H / 1000)) $((H % 1000 / 100)) \
    $((N / 1000)) $((N % 1000 / 100)) $((R / 1000)) $((R % 1000))
done

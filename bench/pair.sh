#!/usr/bin/env bash
# Compares two builds of quirlex on the jobs of run.sh, interleaved so that a
# change of the machine's load weighs on both alike: in each round, for each
# job, a timed cp of the input, the first program, another cp, the second
# program. Prints for each job the median times and the medians of each
# program's ratios to the cp timed just before it, and checks that both
# programs wrote the same bytes.
#
#   bench/pair.sh OLD-QUIRLEX NEW-QUIRLEX INPUT.dvi [ROUNDS]   (default 25 rounds)
#
# Example, the program of another commit against this tree's:
#   git worktree add /tmp/old COMMIT && cmake --preset release -S /tmp/old &&
#   cmake --build /tmp/old/build/release -j2 --target quirlex
#   bench/pair.sh /tmp/old/build/release/quirlex build/release/quirlex /dev/shm/plain.dvi
set -euo pipefail

if (($# < 3 || $# > 4)) || [[ ! -x $1 || ! -x $2 || ! -r $3 ]]; then
  sed -n '9,10p' "$0" | cut -c3- >&2
  exit 2
fi
Old=$(realpath "$1") New=$(realpath "$2") Input=$(realpath "$3") Rounds=${4:-25}
[[ $Rounds =~ ^[1-9][0-9]*$ ]] || { echo "ROUNDS must be a positive number" >&2; exit 2; }

if [[ -d /dev/shm && -w /dev/shm ]]; then
  Work=$(mktemp -d /dev/shm/quirlex-pair.XXXXXX)
else
  Work=$(mktemp -d)
fi
trap 'rm -rf "$Work"' EXIT

Names=(identity odd odd-reversed reversed two-up booklet-front booklet-back range-10)
Specs=("" "2:0" "2:-0" "[-1..1]" "2:0,1(5.5in,0in)" "(1/2)2:-1,0(-.6cm,-1.5cm)"
  "(1/2)2:1,-0(13.5cm,-1.5cm)" "[1..10]")

# timed COMMAND...: runs it with its output gone, sets Us to its wall time in µs.
timed() {
  local Start End
  Start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  End=$(date +%s%N)
  Us=$(((End - Start) / 1000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

echo "$Rounds rounds after one warm-up, input $(basename "$Input") ($(stat -c %s "$Input") bytes)," \
  "work files in $(dirname "$Work"); $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)."
echo
echo "| job | cp ms | old ms | new ms | old × cp | new × cp |"
echo "| --- | ---: | ---: | ---: | ---: | ---: |"
for i in "${!Names[@]}"; do
  CpTimes=() OldTimes=() NewTimes=() OldRatios=() NewRatios=()
  for ((Round = 0; Round <= Rounds; ++Round)); do
    rm -f "$Work"/*.dvi
    timed cp "$Input" "$Work/cp1.dvi"; Cp1=$Us
    timed "$Old" "${Specs[i]}" "$Input" "$Work/old.dvi"; OldUs=$Us
    timed cp "$Input" "$Work/cp2.dvi"; Cp2=$Us
    timed "$New" "${Specs[i]}" "$Input" "$Work/new.dvi"; NewUs=$Us
    cmp -s "$Work/old.dvi" "$Work/new.dvi" ||
      { echo "${Names[i]}: the two programs wrote different bytes" >&2; exit 1; }
    ((Round == 0)) && continue # the warm-up
    CpTimes+=("$Cp1" "$Cp2") OldTimes+=("$OldUs") NewTimes+=("$NewUs")
    OldRatios+=($((OldUs * 1000 / Cp1))) NewRatios+=($((NewUs * 1000 / Cp2)))
  done
  Cp=$(printf '%s\n' "${CpTimes[@]}" | median)
  OldMs=$(printf '%s\n' "${OldTimes[@]}" | median)
  NewMs=$(printf '%s\n' "${NewTimes[@]}" | median)
  # Ratios in hundredths, rounded.
  OldR=$((($(printf '%s\n' "${OldRatios[@]}" | median) + 5) / 10))
  NewR=$((($(printf '%s\n' "${NewRatios[@]}" | median) + 5) / 10))
  printf '| %s | %d.%d | %d.%d | %d.%d | %d.%02d | %d.%02d |\n' "${Names[i]}" \
    $((Cp / 1000)) $((Cp % 1000 / 100)) $((OldMs / 1000)) $((OldMs % 1000 / 100)) \
    $((NewMs / 1000)) $((NewMs % 1000 / 100)) $((OldR / 100)) $((OldR % 100)) \
    $((NewR / 100)) $((NewR % 100))
done

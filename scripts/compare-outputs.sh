#!/usr/bin/env bash
# The outputs and console text of many inputs under many layouts, as
# checksums, to compare two builds:
#
#   scripts/compare-outputs.sh build/before/quirlex GENDVI > before.txt
#   scripts/compare-outputs.sh build/after/quirlex GENDVI > after.txt
#   diff before.txt after.txt
#
# GENDVI is bench's generator (quirlex-gendvi, built with -DQUIRLEX_BENCH=ON);
# without it only the fixtures are run. Keep the sums outside the repository
# (build/ or /tmp): they belong to one machine's build, not to the sources.
#
# The inputs: the fixtures of the tests beside this script; two book-like
# files from the generator; and its hostile files, at scales that run in a
# moment. One line per input gives its own sha256 (so that a change of the
# generator shows), then one line per input and layout, sorted: the input,
# the layout quoted, the exit code, the sha256 of out.dvi ("none" when none
# was written) and the sha256 of the console text (stdout, then stderr). The
# layouts are those of the printing tests, with fixed widths where they take a
# document's own, and those that move the state between pages most: a blank
# first sheet, pages placed again, offsets and several pages to a sheet; then
# the layouts by name, with the default paper fixed.
set -euo pipefail
export LC_ALL=C

if [[ $# -lt 1 || $# -gt 2 || ! -x $1 || ($# -eq 2 && ! -x ${2:-}) ]]; then
  echo "usage: $0 QUIRLEX-BINARY [QUIRLEX-GENDVI] > sums.txt" >&2
  exit 2
fi
program=$(realpath "$1")
generator=
[[ $# -eq 2 ]] && generator=$(realpath "$2")
fixtures=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/fixtures" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

layouts=(
  "" "[-1..1]" "2:1" "2:0" "2:-0" "1:-0" "[3,1,2]" "[3..4]" "[#4,#2]" "1:0(127mm,0in)"
  "2:0,1(5.5in,0in)" "(1/2)2:-1,0(-.6cm,-1.5cm)" "(1/2)2:1,-0(13.5cm,-1.5cm)"
  "(1/2)2:-1,0(5.5in,0in)" "(1/2)2:1,-0(5.5in,0in)"
  "2:0,1(15cm,0in)" "(1/2)2:-1,0(15cm,0in)" "(1/2)2:1,-0(15cm,0in)"
  "2:0,1(210mm,0mm)" "(1/2)2:-1,0(210mm,0mm)" "(1/2)2:1,-0(210mm,0mm)"
  "[1..3]1:0,0(210mm,0mm)"
  "4:0,1(210mm,0mm),2(0mm,297mm),3(210mm,297mm)"
  "4:0,1(5in,0in),2(0in,7in),3(5in,7in)"
)
# Booklets padded with blank pages to a multiple of 4, and one file for a
# printer that prints both sides.
for pad in "[1__-1,*,*,*]" "[1__-1,*,*]" "[1__-1,*]"; do
  layouts+=("(1/2)${pad}2:-1,0(210mm,0mm)" "(1/2)${pad}2:1,-0(210mm,0mm)")
done
for order in "[*,1,2,*,*,3,4,5]" "[*,1,2,*,6,3,4,5]" "[*,1,2,7,6,3,4,5]" "[8,1,2,7,6,3,4,5]"; do
  layouts+=("${order}2:0,1(210mm,0mm)")
done
# Page 1 not on the first sheet; pages placed again, on one sheet and on
# others; the blank and out-of-order sheets of several pages with offsets.
layouts+=(
  "[*,1..3]" "[*,1..2]2:0,1(210mm,0mm)" "[*,*,1..4]2:0,1(5in,0in)" "[*]" "[*,3,*,1]"
  "[1,1]" "[1,1,2]" "[2,1,1]" "[1,2,1,2]" "[3,1]" "[2,3,1]" "[-1,1]" "[2..3,1]"
  "1:0,0(1in,0in)" "2:0,0,1(1in,2in)" "2:1,0(-1in,-2in)" "3:0,2,1(2in,0in)"
  "[1,*,2,*]2:0,1(4in,1in)" "[2,1]2:1,0(5.5in,0in)" "(1/2)2:0,0(0in,0in)"
)

# The layouts by name, given as options before the input (each word an
# argument): booklets, n-up, right to left, a selection, papers.
named=(
  "--booklet" "--booklet=back" "--booklet --signature=8" "--nup=2" "--nup=4 --paper=letter"
  "--nup=2 --right-to-left" "--nup=3x2 [-1..1]" "--booklet --paper=a4:landscape"
)

# The inputs made by the generator, in the work directory.
inputs=("$fixtures"/*.dvi "$fixtures"/*.xdv)
if [[ -n $generator ]]; then
  mkdir "$work/inputs"
  "$generator" "$work/inputs/book40.dvi" 40 1 >/dev/null
  "$generator" "$work/inputs/book120.dvi" 120 7 >/dev/null
  for hostile in "deep 20" "rebuilt 20" "distinct 50" "long 3000" "link 200" \
    "background 200" "forms 40" "openforms 40" "links2 40"; do
    read -r kind scale <<<"$hostile"
    "$generator" --hostile "$kind" "$scale" "$work/inputs/hostile-$kind.dvi" >/dev/null
  done
  inputs+=("$work/inputs"/*.dvi)
fi

sum() { sha256sum | cut -d' ' -f1; }

# One run: the program with the arguments given, then the input and out.dvi,
# in a fresh directory, PAPERSIZE set to the second argument unless it is
# empty; its line is labelled with the first.
run_case() {
  local label=$1 paper=$2 code=0 output=none console
  shift 2
  rm -rf "$work/run" && mkdir "$work/run"
  (cd "$work/run" && { [[ -z $paper ]] || export PAPERSIZE=$paper; } &&
    timeout 60 "$program" "$@" "$input" out.dvi </dev/null >"$work/stdout" 2>"$work/stderr") ||
    code=$?
  [[ -f $work/run/out.dvi ]] && output=$(sum <"$work/run/out.dvi")
  # Nothing run-dependent may reach the sums: the paths become names.
  console=$(cat "$work/stdout" "$work/stderr" |
    sed -e "s|$work/run|RUNDIR|g" -e "s|$work/inputs|INPUTS|g" -e "s|$fixtures|FIXTURES|g" | sum)
  printf "%s '%s' %s %s %s\n" "${input##*/}" "$label" "$code" "$output" "$console"
}

for input in "${inputs[@]}"; do
  printf "%s input %s\n" "${input##*/}" "$(sum <"$input")"
  for layout in "${layouts[@]}"; do
    run_case "$layout" "" "$layout"
  done
  for options in "${named[@]}"; do
    read -r -a words <<<"$options"
    run_case "$options" a4 "${words[@]}"
  done
done | sort

#!/usr/bin/env bash
# The outputs and console text of every fixture under every layout, as
# checksums, to compare two builds:
#
#   scripts/compare-outputs.sh build/before/quirlex > before.txt
#   scripts/compare-outputs.sh build/after/quirlex > after.txt
#   diff before.txt after.txt
#
# One line per fixture and layout, sorted: the fixture, the layout quoted, the
# exit code, the sha256 of out.dvi ("none" when none was written) and the
# sha256 of the console text (stdout, then stderr). The fixtures are those of
# the tests beside this script; the layouts are those of the printing tests,
# with fixed widths where they take a document's own.
set -euo pipefail
export LC_ALL=C

if [[ $# -ne 1 || ! -x $1 ]]; then
  echo "usage: $0 QUIRLEX-BINARY > sums.txt" >&2
  exit 2
fi
program=$(realpath "$1")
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

sum() { sha256sum | cut -d' ' -f1; }

for input in "$fixtures"/*.dvi "$fixtures"/*.xdv; do
  for layout in "${layouts[@]}"; do
    rm -rf "$work/run" && mkdir "$work/run"
    code=0
    (cd "$work/run" && timeout 60 "$program" "$layout" "$input" out.dvi \
      </dev/null >"$work/stdout" 2>"$work/stderr") || code=$?
    output=none
    [[ -f $work/run/out.dvi ]] && output=$(sum <"$work/run/out.dvi")
    # Nothing run-dependent may reach the sums: the paths become names.
    console=$(cat "$work/stdout" "$work/stderr" |
      sed -e "s|$work/run|RUNDIR|g" -e "s|$fixtures|FIXTURES|g" | sum)
    printf "%s '%s' %s %s %s\n" "${input##*/}" "$layout" "$code" "$output" "$console"
  done
done | sort

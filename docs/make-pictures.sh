#!/usr/bin/env bash
# Renders the pictures of README.md into docs/: the pages of the sample document
# and the sheets that Quirlex makes of them. Needs the built program (it builds
# the release preset when it is missing) and dvipng from Debian's TeX packages.
#   bash docs/make-pictures.sh [path/to/quirlex]
set -euo pipefail
cd "$(dirname "$0")/.."
quirlex=${1:-build/release/quirlex}
[ -x "$quirlex" ] || cmake --workflow --preset release >/dev/null
command -v dvipng >/dev/null || { echo "dvipng is missing: apt-get install dvipng" >&2; exit 1; }
quirlex=$(realpath "$quirlex")
docs=$(pwd)/docs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/sample.dvi "$work"
cd "$work"

# 40 dpi keeps each picture small; the light grey background shows the paper.
# TeX puts its origin 1in from the top and the left edge of the paper.
render() { # render FILE.dvi PAPER-WIDTH,HEIGHT PICTURE-PREFIX
  dvipng -q -D 40 -bg 'gray 0.93' -O 1in,1in -T "$2" -o "$docs/$3-%d.png" "$1" >/dev/null
}

# The sample's eight pages, 5.5in by 8.5in each.
render sample.dvi 5.5in,8.5in sample

# The sample is plain TeX and does not say its paper: its pages are given.
page=(--paper letter --page-size 5.5in,8.5in)

# Two pages side by side on landscape letter paper.
"$quirlex" --nup 2 "${page[@]}" sample.dvi twoup.dvi >/dev/null
render twoup.dvi 11in,8.5in twoup

# The two sides of an eight-page booklet.
"$quirlex" --booklet=front "${page[@]}" sample.dvi front.dvi >/dev/null
"$quirlex" --booklet=back "${page[@]}" sample.dvi back.dvi >/dev/null
render front.dvi 11in,8.5in booklet-front
render back.dvi 11in,8.5in booklet-back

# A six-page booklet: pages 1 to 6, padded with two blank pages to eight.
"$quirlex" --booklet=front "${page[@]}" '[1..6]' sample.dvi front6.dvi >/dev/null
"$quirlex" --booklet=back "${page[@]}" '[1..6]' sample.dvi back6.dvi >/dev/null
render front6.dvi 11in,8.5in booklet6-front
render back6.dvi 11in,8.5in booklet6-back

#!/usr/bin/env bash
# Runs quirlex on the generated hostile inputs of the carried state and of the
# walking of pages for forms and links (made by quirlex-gendvi --hostile, never
# kept) and prints one table row per input and program: input size, output
# size, time, peak memory and how the run ended.
# Usage: bench/hostile.sh [--before OLD-QUIRLEX] [--no-build]
set -euo pipefail

Root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
Before= DoBuild=1
while (($#)); do
  case $1 in
  --before) Before=$2; shift 2 ;;
  --no-build) DoBuild=0; shift ;;
  *) echo "usage: bench/hostile.sh [--before OLD-QUIRLEX] [--no-build]" >&2; exit 2 ;;
  esac
done
if ((DoBuild)); then
  (cd "$Root" && cmake --preset release -DQUIRLEX_BENCH=ON >/dev/null &&
    cmake --build --preset release -j "${JOBS:-2}" --target quirlex quirlex-gendvi >/dev/null)
fi
Quirlex=$Root/build/release/quirlex
Generator=$Root/build/release/bench/quirlex-gendvi
[[ -x /usr/bin/time ]] || { echo "needs GNU time: apt-get install time" >&2; exit 1; }
Work=$(mktemp -d "${TMPDIR:-/tmp}/quirlex-hostile.XXXXXX")
trap 'rm -rf "$Work"' EXIT

# The layouts: a booklet side, the even pages, two empty pages alternating 32
# times a sheet, and pages 1 and 2 alternating 32 times on one sheet (page 1
# is copied 16 times: 3.2 GB of page bodies); for links and backgrounds, a
# booklet side or pages inside and outside in turn, and the reversed order;
# for forms, the reversed order and a booklet side, which place page 1 after a
# later page, and the identity beside them; for two links, a booklet side, which
# opens them again in turn, the reversed order and the identity.
Slots32="2:$(printf '0,1,%.0s' {1..15})0,1"
Cases=(
  "deep 1000 (1/2)2:-1,0(-.6cm,-1.5cm)"
  "deep 1000 2:1"
  "rebuilt 200000 [$(printf '2,4,%.0s' {1..29})2,4]$Slots32"
  "distinct 4000000 2:1"
  "long 200000000 2:1"
  "long 200000000 [1,2]$Slots32"
  "link 100000 (1/2)2:-1,0(-.6cm,-1.5cm)"
  "link 100000 2:-0"
  "background 100000 [$(printf '2,1800,%.0s' {1..29})2,1800]"
  "background 100000 2:-0"
  "forms 17600 [-1..1]"
  "forms 17600 (1/2)2:-1,0(-.6cm,-1.5cm)"
  "forms 17600 "
  "openforms 10000 [-1..1]"
  "openforms 10000 (1/2)2:-1,0(-.6cm,-1.5cm)"
  "openforms 10000 "
  "links2 1750000 (1/2)2:-1,0(-.6cm,-1.5cm)"
  "links2 1750000 [-1..1]"
  "links2 1750000 "
)

echo "| input | kind, scale | job | program | output bytes | seconds | peak RSS MB | end |"
echo "| ---: | --- | --- | --- | ---: | ---: | ---: | --- |"
for Case in "${Cases[@]}"; do
  read -r Kind Scale Job <<<"$Case"
  Input=$Work/$Kind.dvi
  "$Generator" --hostile "$Kind" "$Scale" "$Input" >/dev/null
  InputBytes=$(stat -c %s "$Input")
  for Program in ${Before:+"$Before"} "$Quirlex"; do
    Name=after
    [[ $Program == "$Before" ]] && Name=before
    rm -f "$Work/out.dvi"
    Status=0
    /usr/bin/time -f '%e %M' -o "$Work/time" timeout 900 "$Program" "$Job" "$Input" "$Work/out.dvi" \
      >"$Work/console" 2>&1 || Status=$?
    read -r Seconds Kilobytes < <(tail -1 "$Work/time") || true
    OutputBytes=$(stat -c %s "$Work/out.dvi" 2>/dev/null || echo 0)
    End="exit $Status"
    Message=$(grep -a -o 'QUIRLEX: ! [^(]*' "$Work/console" | head -1 | sed 's/^QUIRLEX: //; s/ *$//' || true)
    [[ -n $Message ]] && End="$End: $Message"
    ShortJob=$Job
    ((${#ShortJob} > 30)) && ShortJob="${Job:0:12}...${Job: -8}"
    [[ -z $Job ]] && ShortJob='""'
    printf '| %s | %s %s | `%s` | %s | %s | %s | %.1f | %s |\n' "$InputBytes" "$Kind" "$Scale" \
      "$ShortJob" "$Name" "$OutputBytes" "$Seconds" "$(echo "$Kilobytes / 1024" | bc -l)" "$End"
    rm -f "$Work/out.dvi"
  done
  rm -f "$Input"
done

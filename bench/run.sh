#!/usr/bin/env bash
# Measures quirlex against cp on one generated book-sized DVI file, all in one
# invocation: median wall time of each job as a ratio to cp's, peak resident
# memory, and a checksum of each job's output (--save / --check prove that a
# change of the code left every output byte-identical). Then, for each method
# of the pass over unchanged commands that the processor has, the identity job
# with a program built with that method fixed, beside cp, and the pass alone
# (the microbenchmark), each output checked against the one of the program
# that chooses its method itself.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: bench/run.sh [options]
  --runs N       timed runs per job after one discarded warm-up (default 11)
  --pages N      pages of the generated input, 1..3500 (default 3000)
  --seed N       generator seed (default 1)
  --save FILE    write the input's and every job's sha256 to FILE
  --check FILE   compare them with FILE written by --save; exit 1 on a difference
  --no-build     use the binaries already in build/release
  --keep         keep the temporary directory with the input and the outputs
  --input FILE   measure FILE (copied to the work directory) instead of a generated input
  --peers        also time the other DVI tools found on the system on the same jobs
  --peer-runs N  timed runs per job of the other tools (default 5)
  --methods LIST the methods of the pass to measure one by one, separated by
                 commas (default: every one the processor has), or none
Environment: JOBS (build parallelism, default 2).
EOF
}

Runs=11 Pages=3000 Seed=1 SaveFile= CheckFile= DoBuild=1 Keep=0 InputFile= Peers=0 PeerRuns=5
Methods=
while (($#)); do
  case $1 in
  --runs) Runs=$2; shift 2 ;;
  --pages) Pages=$2; shift 2 ;;
  --seed) Seed=$2; shift 2 ;;
  --save) SaveFile=$2; shift 2 ;;
  --check) CheckFile=$2; shift 2 ;;
  --no-build) DoBuild=0; shift ;;
  --keep) Keep=1; shift ;;
  --input) InputFile=$2; shift 2 ;;
  --peers) Peers=1; shift ;;
  --peer-runs) PeerRuns=$2; shift 2 ;;
  --methods) Methods=$2; shift 2 ;;
  -h | --help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
  esac
done
[[ $Runs =~ ^[1-9][0-9]*$ ]] || { echo "--runs needs a positive number" >&2; exit 2; }
if [[ -n $CheckFile && ! -r $CheckFile ]]; then
  echo "can't read $CheckFile" >&2
  exit 2
fi

Root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BuildDir=$Root/build/release
Quirlex=$BuildDir/quirlex
Generator=$BuildDir/bench/quirlex-gendvi
CopyBench=$BuildDir/bench/quirlex-copybench

# The methods of the pass that this processor has, fastest first: the x86-64
# ones by the features Linux lists, NEON on every aarch64, and the two that
# run everywhere.
available_methods() {
  local Flags
  case $(uname -m) in
  x86_64)
    Flags=" $(grep -m1 '^flags' /proc/cpuinfo 2>/dev/null | cut -d: -f2) "
    [[ $Flags == *" avx512vbmi "* && $Flags == *" avx512bw "* ]] && echo avx512
    [[ $Flags == *" avx2 "* ]] && echo avx2
    [[ $Flags == *" ssse3 "* ]] && echo ssse3
    ;;
  aarch64 | arm64) echo neon ;;
  esac
  echo word
  echo plain
}
if [[ -z $Methods ]]; then
  Methods=$(available_methods | paste -sd,)
elif [[ $Methods == none ]]; then
  Methods=
fi
IFS=, read -r -a MethodList <<<"$Methods"
for Method in "${MethodList[@]}"; do
  case $Method in
  avx512 | avx2 | ssse3 | neon | word | plain) ;;
  *) echo "--methods: unknown method $Method (avx512, avx2, ssse3, neon, word, plain)" >&2; exit 2 ;;
  esac
done
# The index of each method in the microbenchmark (PassMethod).
declare -A MethodIndex=([plain]=0 [word]=1 [ssse3]=2 [avx2]=3 [avx512]=4 [neon]=5)

# The release preset (CMAKE_BUILD_TYPE Release: -O3 -DNDEBUG), with the bench
# targets switched on; only the two programs used here are built.
if ((DoBuild)); then
  echo "Building quirlex and quirlex-gendvi (release preset, -j${JOBS:-2}) ..." >&2
  Log=$(mktemp)
  if ! (cd "$Root" && cmake --preset release -DQUIRLEX_BENCH=ON &&
    cmake --build --preset release -j "${JOBS:-2}" --target quirlex quirlex-gendvi) >"$Log" 2>&1; then
    cat "$Log" >&2
    rm -f "$Log"
    exit 1
  fi
  # The microbenchmark, where Google Benchmark is installed, and one program
  # for each method, each in a build directory of its own.
  if ((${#MethodList[@]})); then
    (cd "$Root" && cmake --build --preset release -j "${JOBS:-2}" --target quirlex-copybench) \
      >"$Log" 2>&1 || echo "note: no microbenchmark (Debian: libbenchmark-dev)" >&2
  fi
  for Method in "${MethodList[@]}"; do
    echo "Building quirlex with the pass fixed to $Method ..." >&2
    if ! (cd "$Root" && cmake --preset release -B "$BuildDir-pass-$Method" \
      -DQUIRLEX_PASS_METHOD="$Method" && cmake --build "$BuildDir-pass-$Method" \
      -j "${JOBS:-2}" --target quirlex) >"$Log" 2>&1; then
      cat "$Log" >&2
      rm -f "$Log"
      exit 1
    fi
  done
  rm -f "$Log"
fi
for Program in "$Quirlex" "$Generator"; do
  [[ -x $Program ]] || { echo "missing $Program: run without --no-build" >&2; exit 1; }
done
for Method in "${MethodList[@]}"; do
  [[ -x $BuildDir-pass-$Method/quirlex ]] ||
    { echo "missing $BuildDir-pass-$Method/quirlex: run without --no-build" >&2; exit 1; }
done

# Peak memory comes from GNU time. It is not installed behind the user's back.
TimeProgram=/usr/bin/time
if [[ ! -x $TimeProgram ]]; then
  echo "note: $TimeProgram is missing, so peak memory shows n/a; install it with: apt-get install time" >&2
  TimeProgram=
fi

# Memory-backed storage when there is some: the figures then show the program,
# not the disk.
if [[ -d /dev/shm && -w /dev/shm ]]; then
  Work=$(mktemp -d /dev/shm/quirlex-bench.XXXXXX)
else
  Work=$(mktemp -d)
fi
if ((Keep)); then
  echo "keeping $Work" >&2
else
  trap 'rm -rf "$Work"' EXIT
fi
Input=$Work/input.dvi
if [[ -n $InputFile ]]; then
  cp "$InputFile" "$Input"
else
  "$Generator" "$Input" "$Pages" "$Seed" >/dev/null
fi
InputBytes=$(stat -c %s "$Input")
InputSum=$(sha256sum "$Input" | cut -d' ' -f1)

# Microseconds since the epoch, from the shell itself where it can (bash 5), so
# that no extra process falls inside a measured interval.
now_us() {
  if [[ -n ${EPOCHREALTIME:-} ]]; then
    echo "${EPOCHREALTIME//[!0-9]/}"
  else
    echo $(($(date +%s%N) / 1000))
  fi
}

# median VALUES...: the median of whole numbers.
median() {
  local Count=$# Middle
  Middle=$(((Count + 1) / 2))
  if ((Count % 2)); then
    printf '%s\n' "$@" | sort -n | sed -n "${Middle}p"
  else
    echo $(($(printf '%s\n' "$@" | sort -n | sed -n "${Middle}p;$((Middle + 1))p" | paste -sd+) / 2))
  fi
}

# measure NAME COMMAND...: one warm-up run (under GNU time, for the peak
# memory), then the timed runs ($Runs of them), each into a freshly removed
# output file $Work/NAME.dvi and each right after a timed cp of the input, so
# that a change of the machine's load between jobs does not move the ratios.
# Sets MedianUs, RatioPermille (the median of the runs' ratios to the cp just
# before them, times 1000), PeakKb and Sum.
measure() {
  local Name=$1
  shift
  local Output=$Work/$Name.dvi Start End i Runs=${MeasureRuns:-$Runs}
  local -a Times=() Ratios=()
  local CpStart CpEnd
  rm -f "$Output"
  PeakKb=
  if [[ -n $TimeProgram ]]; then
    if ! "$TimeProgram" -v -o "$Work/time.txt" "$@" >"$Work/console.txt" 2>&1; then
      echo "job $Name failed:" >&2
      cat "$Work/console.txt" "$Work/time.txt" >&2
      exit 1
    fi
    PeakKb=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$Work/time.txt")
  elif ! "$@" >"$Work/console.txt" 2>&1; then
    echo "job $Name failed:" >&2
    cat "$Work/console.txt" >&2
    exit 1
  fi
  for ((i = 0; i < Runs; i++)); do
    rm -f "$Work/cp-paired.dvi"
    CpStart=$(now_us)
    cp "$Input" "$Work/cp-paired.dvi"
    CpEnd=$(now_us)
    rm -f "$Output"
    Start=$(now_us)
    "$@" >/dev/null 2>&1
    End=$(now_us)
    Times+=($((End - Start)))
    Ratios+=($(((End - Start) * 1000 / (CpEnd - CpStart))))
  done
  MedianUs=$(median "${Times[@]}")
  RatioPermille=$(median "${Ratios[@]}")
  Sum=$(sha256sum "$Output" | cut -d' ' -f1)
}

# n.nn from a ratio times 100, n.n from a value times 10.
fixed2() { printf '%d.%02d' $(($1 / 100)) $(($1 % 100)); }
fixed1() { printf '%d.%d' $(($1 / 10)) $(($1 % 10)); }
# The table row of the last measurement: NAME ARGUMENT.
row() {
  local Memory=n/a
  [[ -n $PeakKb ]] && Memory=$(fixed1 $((PeakKb * 10 / 1024)))
  local Peer=
  if ((Peers)); then
    Peer=" n/a |"
    [[ -n ${3:-} ]] && Peer=" $(fixed1 $(($3 * 10 / RatioPermille))) |"
  fi
  Rows+=("| $1 | $2 | $(fixed1 $((MedianUs / 100))) | $(fixed2 $(((RatioPermille + 5) / 10))) |$Peer $Memory | ${Sum:0:12} |")
}

# The other DVI tools, where installed, on the same jobs: for each job the
# commands that do it (TOOL ARGUMENTS..., with IN and OUT for the files). The
# fastest of them counts. Booklet sides are compared with a tool that writes a
# single side and with one that writes the whole booklet at once.
declare -A PeerJobs=(
  [identity]="dviselect|-i|IN|-o|OUT|* dviconcat|-o|OUT|IN dvicopy|IN|OUT"
  [odd]="dviselect|-i|IN|-o|OUT|=odd dvitodvi|-q|-i|IN|-o|OUT|2:0"
  [odd-reversed]="dvitodvi|-q|-i|IN|-o|OUT|2:-0"
  [reversed]="dvitodvi|-q|-i|IN|-o|OUT|1:-0"
  [two-up]="dvitodvi|-q|-i|IN|-o|OUT|2:0+1(5.5in,0in)"
  [booklet-front]="dvitodvi|-q|-i|IN|-o|OUT|4:-1+0(-.6cm,-1.5cm) dvibook|-q|-i|IN|-o|OUT"
  [booklet-back]="dvitodvi|-q|-i|IN|-o|OUT|4:1+-2(13.5cm,-1.5cm) dvibook|-q|-i|IN|-o|OUT"
  [range-10]="dviselect|-i|IN|-o|OUT|=1:10"
)
# measure_peers JOB: sets PeerUs to the fastest tool's median ratio to cp (times
# 1000) and PeerName to its tool, both empty when no tool for the job is installed.
measure_peers() {
  local Job=$1 Entry Tool Output
  local -a Words Command
  PeerUs= PeerName=
  local -a Entries
  set -f # the entries hold * for a page selector
  read -r -a Entries <<<"${PeerJobs[$Job]}"
  set +f
  for Entry in "${Entries[@]}"; do
    IFS='|' read -r -a Words <<<"$Entry"
    Tool=${Words[0]}
    command -v "$Tool" >/dev/null || continue
    Output=$Work/peer-$Job-$Tool.dvi
    Command=()
    for Word in "${Words[@]}"; do
      case $Word in
      IN) Command+=("$Input") ;;
      OUT) Command+=("$Output") ;;
      *) Command+=("$Word") ;;
      esac
    done
    MeasureRuns=$PeerRuns measure "peer-$Job-$Tool" "${Command[@]}"
    if [[ -z $PeerUs ]] || ((RatioPermille < PeerUs)); then
      PeerUs=$RatioPermille PeerName=$Tool
    fi
  done
}

Names=(identity odd odd-reversed reversed two-up booklet-front booklet-back range-10)
Specs=("" "2:0" "2:-0" "[-1..1]" "2:0,1(5.5in,0in)" "(1/2)2:-1,0(-.6cm,-1.5cm)"
  "(1/2)2:1,-0(13.5cm,-1.5cm)" "[1..10]")

measure cp cp "$Input" "$Work/cp.dvi"
[[ $Sum == "$InputSum" ]] || { echo "cp's copy differs from the input" >&2; exit 1; }
Rows=()
row cp ""
declare -A Sums=()
for i in "${!Names[@]}"; do
  PeerUs= PeerName=
  ((Peers)) && measure_peers "${Names[i]}"
  measure "${Names[i]}" "$Quirlex" "${Specs[i]}" "$Input" "$Work/${Names[i]}.dvi"
  Sums[${Names[i]}]=$Sum
  row "${Names[i]}" "\`${Specs[i]:-\"\"}\`" "$PeerUs" "$PeerName"
done

# Each method of the pass: the identity job by a program with the method fixed,
# and the pass alone over the same input (median of as many repetitions of
# the microbenchmark, in GB/s of processor time).
MethodRows=()
MethodsDiffer=0
for Method in "${MethodList[@]}"; do
  measure "identity-$Method" "$BuildDir-pass-$Method/quirlex" "" "$Input" "$Work/identity-$Method.dvi"
  if [[ $Sum != "${Sums[identity]}" ]]; then
    echo "the identity output with the pass fixed to $Method differs from the program's own" >&2
    MethodsDiffer=1
  fi
  Rate=n/a
  if [[ -x $CopyBench ]]; then
    Rate=$(QUIRLEX_BENCH_INPUT=$Input "$CopyBench" \
      --benchmark_filter="^PassUnchanged/${MethodIndex[$Method]}\$" \
      --benchmark_repetitions="$Runs" --benchmark_report_aggregates_only=true \
      --benchmark_format=csv 2>/dev/null |
      awk -F, '$1 ~ /_median"?$/ { printf "%.2f", $6 / 1e9 }')
    [[ -n $Rate ]] || Rate=n/a
  fi
  MethodRows+=("| $Method | $Rate | $(fixed1 $((MedianUs / 100))) | $(fixed2 $(((RatioPermille + 5) / 10))) | ${Sum:0:12} |")
done

Commit=$(git -C "$Root" rev-parse --short HEAD 2>/dev/null || echo unknown)
git -C "$Root" diff --quiet HEAD -- src 2>/dev/null || Commit+=" (src/ changed)"
echo
InputName="$Pages pages, seed $Seed"
[[ -n $InputFile ]] && InputName="$(basename "$InputFile")"
echo "Input: $InputName, $InputBytes bytes, sha256 ${InputSum:0:12}; commit $Commit;"
echo "median of $Runs runs after one warm-up, $(nproc) cores, work files in $(dirname "$Work")."
echo
if ((Peers)); then
  echo "| job | first argument | median ms | × cp | × faster than the fastest other tool | peak RSS MB | sha256 |"
  echo "| --- | --- | ---: | ---: | ---: | ---: | --- |"
else
  echo "| job | first argument | median ms | × cp | peak RSS MB | sha256 |"
  echo "| --- | --- | ---: | ---: | ---: | --- |"
fi
printf '%s\n' "${Rows[@]}"
if ((${#MethodRows[@]})); then
  echo
  echo "The pass over unchanged commands by each method: the pass alone (microbenchmark,"
  echo "median of $Runs), and the identity job by a program with the method fixed."
  echo
  echo "| method | pass alone GB/s | identity median ms | × cp | sha256 |"
  echo "| --- | ---: | ---: | ---: | --- |"
  printf '%s\n' "${MethodRows[@]}"
  if ((MethodsDiffer)); then
    echo
    echo "CHECK FAILED: a method's identity output differs from the program's own"
    exit 1
  fi
fi

if [[ -n $SaveFile ]]; then
  {
    echo "# quirlex bench/run.sh checksums: pages $Pages, seed $Seed"
    echo "input $InputSum"
    for Name in "${Names[@]}"; do echo "$Name ${Sums[$Name]}"; done
  } >"$SaveFile"
  echo
  echo "Checksums saved to $SaveFile."
fi

if [[ -n $CheckFile ]]; then
  echo
  Failed=0
  declare -A Expected=()
  while read -r Name Value; do
    [[ -z $Name || $Name == \#* ]] && continue
    Expected[$Name]=$Value
  done <"$CheckFile"
  if [[ ${Expected[input]:-} != "$InputSum" ]]; then
    echo "CHECK FAILED: the input differs from the one in $CheckFile (other pages, seed or generator)"
    exit 1
  fi
  for Name in "${Names[@]}"; do
    if [[ ${Expected[$Name]:-} != "${Sums[$Name]}" ]]; then
      echo "CHECK FAILED: $Name: expected ${Expected[$Name]:-nothing}, got ${Sums[$Name]}"
      Failed=1
    fi
  done
  if ((Failed)); then exit 1; fi
  echo "Check passed: every output is identical to $CheckFile."
fi

#!/usr/bin/env bash
# Builds and tests Quirlex for other systems on this Debian machine: Windows
# (MinGW-w64; the whole test suite and the zip under wine), s390x Linux, a
# big-endian system, and aarch64 Linux, where the pass over unchanged commands
# takes its NEON method (the tests under qemu-user). Each step prints its time.
#   bash scripts/cross.sh [mingw] [s390x] [aarch64] [i686]  (the first three by default)
set -euo pipefail
cd "$(dirname "$0")/.."
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(mingw s390x aarch64)
bash scripts/setup.sh "${targets[@]/#/--}"

source scripts/step.sh

for target in "${targets[@]}"; do
  case "$target" in
  mingw)
    # A wine prefix of this run's own, made once before the tests run in parallel.
    work="$(mktemp -d)"
    export WINEPREFIX="$work/wine"
    trap 'WINEPREFIX="$WINEPREFIX" cmake/wine-run.sh wineboot --shutdown >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
    step "wine prefix" cmake/wine-run.sh wineboot --init
    step "mingw configure and build" bash -c \
      "cmake --preset mingw >/dev/null && cmake --build --preset mingw -j2"
    # A second try for a test that fails: now and then wine's server, ending
    # between two programs, drops a program that starts just then
    # ("recvmsg: Connection reset by peer"). A real failure fails twice.
    step "mingw tests under wine" ctest --preset mingw -j2 --repeat until-pass:2
    step "mingw zip" bash -c "cd build/mingw && rm -f quirlex-*-win64.zip && cpack"
    # The zip holds the program, its manual page as text, the README and the licence.
    zip_files="$(cmake -E tar tf build/mingw/quirlex-*-win64.zip | grep -v '/$' | sed 's|^[^/]*/||' |
      LC_ALL=C sort | tr '\n' ' ')"
    [ "$zip_files" = "LICENSE README.md quirlex.exe quirlex.txt " ] || {
      echo "cross.sh: the zip holds $zip_files" >&2
      exit 1
    }
    ;;
  s390x | aarch64 | i686)
    step "$target configure and build" bash -c \
      "cmake --preset $target >/dev/null && cmake --build --preset $target -j2"
    step "$target tests under qemu-user" ctest --preset "$target" -j2
    ;;
  *)
    echo "cross.sh: unknown target $target (mingw, s390x, aarch64, i686)" >&2
    exit 2
    ;;
  esac
done

#!/usr/bin/env bash
# Installs, with apt-get, whatever a fresh Debian machine lacks to build and test
# Quirlex: a C++20 compiler, CMake, Ninja, GoogleTest, TeX's dvitype, which the
# tests use as a second opinion on every output file, the DVI drivers and
# Ghostscript that the printing tests run the outputs through, libpng to read
# dvipng's pictures, and groff and man for the manual page.
set -euo pipefail

need=()
command -v g++ >/dev/null || need+=(g++)
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
{ command -v dvitype && kpsewhich cmr10.tfm; } >/dev/null 2>&1 || need+=(texlive-base)
# The printing tests: dvips and dvipdfmx (texlive-binaries), the PostScript
# header that LaTeX's fixtures name (texlive-latex-base), Ghostscript, dvisvgm,
# dvipng, and libpng to read dvipng's pictures.
command -v dvips >/dev/null || need+=(texlive-binaries)
command -v dvipdfmx >/dev/null || need+=(texlive-binaries)
kpsewhich l3backend-dvips.pro >/dev/null 2>&1 || need+=(texlive-latex-base)
command -v gs >/dev/null || need+=(ghostscript)
command -v dvisvgm >/dev/null || need+=(dvisvgm)
command -v dvipng >/dev/null || need+=(dvipng)
[ -f /usr/include/png.h ] || need+=(libpng-dev)
# The manual page test renders doc/quirlex.1 with groff; man shows it.
command -v groff >/dev/null || need+=(groff-base)
command -v man >/dev/null || need+=(man-db)
# The sanitizer and fuzzing runs need clang with its runtime libraries.
if [ "${1:-}" = "--robustness" ]; then
  command -v clang++ >/dev/null || need+=(clang)
  compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
    need+=(libclang-rt-dev)
fi
[ "${#need[@]}" -eq 0 ] && exit 0

echo "Installing: ${need[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${need[@]}"

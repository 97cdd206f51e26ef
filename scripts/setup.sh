#!/usr/bin/env bash
# Installs, with apt-get, whatever a fresh Debian machine lacks to build and test
# Quirlex. --build asks only for what building and running the program needs:
# a C++20 compiler, CMake and Ninja (scripts/sample.sh). Without it, the tests'
# needs come too: GoogleTest, TeX's dvitype, which the tests use as a second
# opinion on every output file, the DVI drivers and Ghostscript that the
# printing tests run the outputs through, libpng to read dvipng's pictures, the
# TeX engines of Japanese and Unicode documents with their drivers and Poppler,
# and groff and man for the manual page. Options add what other builds need:
# --robustness (clang and its sanitizer and fuzzing runtimes), --mingw
# (MinGW-w64 and wine), --s390x, --aarch64, --i686 (the cross compiler and
# qemu-user); the cross builds compile GoogleTest from Debian's sources in
# /usr/src/googletest. --release adds what the Debian package and its check need
# (scripts/release-check.sh): dpkg-shlibdeps and dpkg-buildflags, file, lintian
# and clang.
set -euo pipefail

tests=yes
for option in "$@"; do
  [ "$option" = --build ] && tests=no
done

need=()
command -v g++ >/dev/null || need+=(g++)
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
if [ "$tests" = yes ]; then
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
  # The PDFs are drawn and read with poppler's tools, the SVG pictures drawn with
  # rsvg-convert.
  command -v pdftoppm >/dev/null || need+=(poppler-utils)
  command -v pdfinfo >/dev/null || need+=(poppler-utils)
  command -v pdftohtml >/dev/null || need+=(poppler-utils)
  command -v rsvg-convert >/dev/null || need+=(librsvg2-bin)
  [ -f /usr/include/png.h ] || need+=(libpng-dev)
  # The printing tests of pTeX's, upTeX's, XeTeX's and LuaTeX's documents: the
  # engines' dvitypes (pdvitype and updvitype come with texlive-binaries), the
  # Japanese fonts and their maps for dvipdfmx (texlive-lang-japanese), xdvipdfmx
  # and the Latin Modern OpenType fonts (texlive-xetex), the engines themselves
  # to remake the fixtures (texlive-luatex too), and Poppler's pdftoppm.
  command -v pdvitype >/dev/null || need+=(texlive-binaries)
  command -v platex >/dev/null || need+=(texlive-lang-japanese)
  kpsewhich ptex-haranoaji.map >/dev/null 2>&1 || need+=(texlive-lang-japanese)
  command -v xdvipdfmx >/dev/null || need+=(texlive-xetex)
  command -v xelatex >/dev/null || need+=(texlive-xetex)
  command -v dvilualatex >/dev/null || need+=(texlive-luatex)
  command -v pdftoppm >/dev/null || need+=(poppler-utils)
  # The manual page test renders the manual page with groff; man shows it.
  command -v groff >/dev/null || need+=(groff-base)
  command -v man >/dev/null || need+=(man-db)
fi
# The sanitizer and fuzzing runs need clang with its runtime libraries.
for option in "$@"; do
  case "$option" in
  --robustness)
    command -v clang++ >/dev/null || need+=(clang)
    compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
      need+=(libclang-rt-dev)
    ;;
  --mingw)
    command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
    { command -v wine64 || command -v wine || [ -x /usr/lib/wine/wine64 ]; } >/dev/null ||
      need+=(wine64)
    [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
    ;;
  --build) ;;
  --release)
    command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
    command -v dpkg-buildflags >/dev/null || need+=(dpkg-dev)
    command -v file >/dev/null || need+=(file)
    command -v lintian >/dev/null || need+=(lintian)
    # The check that clang builds everything without a warning.
    command -v clang++ >/dev/null || need+=(clang)
    ;;
  --s390x | --aarch64 | --i686)
    arch="${option#--}"
    qemu="$arch"
    [ "$arch" = i686 ] && qemu=i386
    command -v "$arch-linux-gnu-g++" >/dev/null || need+=("g++-$arch-linux-gnu")
    command -v "qemu-$qemu-static" >/dev/null || need+=(qemu-user-static)
    [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
    ;;
  *)
    echo "setup.sh: unknown option $option" >&2
    exit 2
    ;;
  esac
done
[ "${#need[@]}" -eq 0 ] && exit 0

echo "Installing: ${need[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
# Each package once, however many options asked for it.
mapfile -t need < <(printf '%s\n' "${need[@]}" | sort -u)
$sudo apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=900 "${need[@]}"

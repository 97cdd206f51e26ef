#!/usr/bin/env bash
# Checks what a release hands out, as a packager and a user get it:
# - the source tarball, made by `cpack --config CPackSourceConfig.cmake` in the
#   release build directory, holds exactly the files that git tracks, less the
#   hidden ones; unpacked in an empty directory it builds with the release
#   preset, prints what README.md shows, and passes the whole test suite;
# - the tarball builds as distributions build it: a plain configure with
#   Debian's dpkg-buildflags gives a dynamic, position-independent program
#   built with the packager's flags beside the project's warnings; a configure
#   without GoogleTest builds the program; g++ (the tests' build above) and
#   clang build everything without a warning;
# - the Debian package, made as README.md says (`cmake --workflow --preset
#   deb`), passes lintian with no error and no warning, and carries no lintian
#   overrides;
# - with --install (CI runs it as root on a scratch machine): the package
#   installs with dpkg, `man quirlex` shows its page, the installed program
#   writes what the stand-alone one writes, and `dpkg -r` takes every file away.
#   Without --install nothing is installed on this system.
#   bash scripts/release-check.sh [--install]
set -euo pipefail
cd "$(dirname "$0")/.."
top="$PWD"
install=no
for option in "$@"; do
  case "$option" in
  --install) install=yes ;;
  *)
    echo "release-check.sh: unknown option $option" >&2
    exit 2
    ;;
  esac
done
bash scripts/setup.sh --release

source scripts/step.sh
fail() {
  echo "release-check.sh: $*" >&2
  exit 1
}

work="$(mktemp -d)"
installed=no
cleanup() {
  if [ "$installed" = yes ]; then
    dpkg -r quirlex >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The source tarball.
make_tarball() {
  cmake --preset release >/dev/null
  rm -f build/release/quirlex-*.tar.gz
  (cd build/release && cpack --config CPackSourceConfig.cmake)
}
step "source tarball" make_tarball
tarballs=(build/release/quirlex-*.tar.gz)
[ "${#tarballs[@]}" -eq 1 ] && [ -f "${tarballs[0]}" ] || fail "expected one source tarball: ${tarballs[*]}"
tarball="$top/${tarballs[0]}"
name="$(basename "$tarball" .tar.gz)"
version="${name#quirlex-}"
echo "$tarball"

# Its files: one top directory named after the package, and in it what git
# tracks, without hidden files.
tar -tzf "$tarball" | grep -v '/$' | sort >"$work/packed"
if grep -v "^$name/" "$work/packed"; then
  fail "files outside $name/ in the tarball"
fi
if grep '/\.' "$work/packed"; then
  fail "hidden files in the tarball"
fi
if git rev-parse --git-dir >/dev/null 2>&1; then
  git ls-files | grep -v -e '^\.' -e '/\.' | sed "s|^|$name/|" | sort >"$work/tracked"
  diff -u "$work/tracked" "$work/packed" || fail "the tarball differs from the tracked files (- tracked, + packed)"
fi

# Built and run from an empty directory, then tested.
mkdir "$work/unpacked"
tar -xzf "$tarball" -C "$work/unpacked"
source="$work/unpacked/$name"
step "tarball: release build" bash -c "cd '$source' && cmake --workflow --preset release >/dev/null"
(cd "$source" && ./build/release/quirlex '2:0,1(5.5in,0in)' examples/sample.dvi build/twoup.dvi) \
  >"$work/sample-run" || fail "the sample run of the tarball's build failed"
# README.md shows what this run prints, banner and version included.
awk '/^and prints$/ { found = 1; next }
     found && /^```$/ { if (inside) exit; inside = 1; next }
     inside { print }' README.md >"$work/sample-readme"
diff -u "$work/sample-readme" "$work/sample-run" ||
  fail "README.md does not show what the sample run prints (- README, + program)"
# Two tests at a time, as on a developer's machine with two cores or more.
step "tarball: tests" bash -c "cd '$source' && CTEST_PARALLEL_LEVEL=\${CTEST_PARALLEL_LEVEL:-2} cmake --workflow --preset dev" 2>&1 |
  tee "$work/gcc.log"

# As a distribution builds it: no preset, Debian's flags in the environment.
plain_build() {
  (
    eval "$(dpkg-buildflags --export=sh)"
    cmake -S "$source" -B "$work/plain" -G Ninja >/dev/null
    cmake --build "$work/plain" --target quirlex
  ) 2>&1 | tee "$work/plain.log"
}
step "plain configure with dpkg-buildflags" plain_build
file "$work/plain/quirlex" | tee "$work/plain-file"
grep -q 'pie executable' "$work/plain-file" || fail "the plain build is not position-independent"
grep -q 'dynamically linked' "$work/plain-file" || fail "the plain build is not linked dynamically"
ninja -C "$work/plain" -t commands quirlex >"$work/plain-commands"
for flag in $(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get LDFLAGS) -Wall -Wconversion; do
  grep -q -F -e "$flag" "$work/plain-commands" || fail "the plain build does not use $flag"
done

# Without GoogleTest, the tests left out or asked for: the program builds.
no_gtest_build() {
  cmake -S "$source" -B "$work/no-gtest" -G Ninja --no-warn-unused-cli -DBUILD_TESTING=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
  cmake --build "$work/no-gtest"
  [ -x "$work/no-gtest/quirlex" ] || fail "no program built without GoogleTest"
  cmake -S "$source" -B "$work/no-gtest-tests" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON |
    tee "$work/no-gtest.log"
  grep -q 'GoogleTest not found' "$work/no-gtest.log" ||
    fail "a configure without GoogleTest does not say that the tests are left out"
}
step "configure without GoogleTest" no_gtest_build

# clang builds everything, the tests included.
clang_build() {
  CXX=clang++ cmake -S "$source" -B "$work/clang" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build "$work/clang" 2>&1 | tee "$work/clang.log"
}
step "clang build" clang_build

# The Debian package, made as README.md says.
make_deb() {
  rm -f build/deb/quirlex_*.deb
  cmake --workflow --preset deb
}
step "Debian package" make_deb 2>&1 | tee "$work/deb.log"
# No build warned: the tests' (g++), clang's, the plain one and the package's
# (with Debian's hardening flags).
for log in gcc clang plain deb; do
  if grep 'warning:' "$work/$log.log"; then
    fail "the $log build warned"
  fi
done
debs=(build/deb/quirlex_"$version"_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package: ${debs[*]}"
deb="$top/${debs[0]}"
echo "$deb"
dpkg-deb -c "$deb" | tee "$work/contents"
if grep 'lintian/overrides' "$work/contents"; then
  fail "the package carries lintian overrides"
fi
for file in ./usr/bin/quirlex ./usr/share/man/man1/quirlex.1.gz \
  ./usr/share/doc/quirlex/copyright ./usr/share/doc/quirlex/changelog.gz \
  ./usr/share/doc/quirlex/README.md.gz ./usr/share/doc/quirlex/examples/sample.dvi; do
  grep -q " $file\$" "$work/contents" || fail "the package lacks $file"
done
lintian_options=(--info --fail-on error,warning --tag-display-limit 0)
[ "$(id -u)" -ne 0 ] || lintian_options+=(--allow-root)
step "lintian" lintian "${lintian_options[@]}" "$deb"

[ "$install" = yes ] || exit 0

# Installed, used and removed again.
[ "$(id -u)" -eq 0 ] || fail "--install needs root (it installs the package system-wide)"
status() { dpkg-query -W -f='${db:Status-Status}' quirlex 2>/dev/null || true; }
[ "$(status)" != installed ] || fail "a quirlex package is installed already; remove it first"
[ ! -e /usr/bin/quirlex ] || fail "/usr/bin/quirlex exists already"
if grep -qs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  fail "dpkg leaves out manual pages on this system (/etc/dpkg/dpkg.cfg.d), so man cannot be checked"
fi
dpkg -i "$deb" 2>&1 | tee "$work/dpkg-install"
installed=yes
! grep -i 'warning' "$work/dpkg-install" || fail "dpkg -i warned"
[ "$(status)" = installed ] || fail "dpkg -i did not install the package"
dpkg -L quirlex | sort >"$work/files"
[ "$(man -w quirlex)" = /usr/share/man/man1/quirlex.1.gz ] || fail "man finds another page: $(man -w quirlex)"
MANWIDTH=80 man --warnings quirlex >"$work/man" 2>"$work/man-errors" || fail "man quirlex failed"
[ ! -s "$work/man-errors" ] || fail "man quirlex warned: $(cat "$work/man-errors")"
for section in NAME SYNOPSIS DESCRIPTION BUGS AUTHORS COPYRIGHT; do
  grep -q "^$section" "$work/man" || fail "man quirlex shows no $section"
done
grep -q "Quirlex $version" "$work/man" || fail "man quirlex does not name version $version"
(cd "$work" && /usr/bin/quirlex '2:0,1(5.5in,0in)' "$source/examples/sample.dvi" installed.dvi) >/dev/null
cmp "$work/installed.dvi" "$source/build/twoup.dvi" ||
  fail "the installed program writes other bytes than the stand-alone one"
dpkg -r quirlex 2>&1 | tee "$work/dpkg-remove"
installed=no
! grep -i 'warning' "$work/dpkg-remove" || fail "dpkg -r warned"
[ "$(status)" != installed ] || fail "dpkg -r left the package installed"
while read -r path; do
  if [ -f "$path" ] || [ -L "$path" ]; then
    fail "$path is left after dpkg -r"
  fi
done <"$work/files"
[ ! -e /usr/bin/quirlex ] || fail "/usr/bin/quirlex is left after dpkg -r"
echo "== installed, read its manual page, ran and removed $(basename "$deb")"

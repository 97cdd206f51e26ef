#!/usr/bin/env bash
# Installs what building needs (a C++20 compiler, CMake and Ninja: no test
# tools), builds the program, showing the build's progress, and runs it on the
# sample document: two pages side by side on each sheet, the second 5.5 inches
# to the right. The result is build/twoup.dvi. scripts/test.sh installs the
# rest, for the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --build
cmake --workflow --preset release
./build/release/quirlex '2:0,1(5.5in,0in)' examples/sample.dvi build/twoup.dvi

#!/usr/bin/env bash
# Sets up, builds the program and runs it on the sample document: two pages side
# by side on each sheet, the second 5.5 inches to the right. The result is
# build/twoup.dvi.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --workflow --preset release >/dev/null
./build/release/quirlex '2:0,1(5.5in,0in)' examples/sample.dvi build/twoup.dvi

#!/usr/bin/env bash
# Sets up, builds and runs every test: unit tests of each part and end-to-end
# runs of the built program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --workflow --preset dev

#!/usr/bin/env bash
# Robustness checks beyond the test suite: the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz target for a
# bounded time (FUZZ_SECONDS, 60 by default) from the seed corpora.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --robustness

cmake --workflow --preset asan

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
seconds="${FUZZ_SECONDS:-60}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for target in FuzzRun FuzzSpec; do
  corpus="fuzz/corpus/run"
  [ "$target" = FuzzSpec ] && corpus="fuzz/corpus/spec"
  mkdir -p "$work/$target"
  echo "Fuzzing $target for $seconds seconds"
  # New inputs go to the scratch corpus; a finding is written there as crash-*.
  (cd "$work" && "$OLDPWD/build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
     -artifact_prefix="$work/" "$work/$target" "$OLDPWD/$corpus" 2>&1 | tail -n 12)
done

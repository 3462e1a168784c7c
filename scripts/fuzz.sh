#!/usr/bin/env bash
# Runs every fuzz target longer than the test command does.
# Usage: scripts/fuzz.sh [seconds per target (default 300)] [target names…]
# The corpus each run grows stays in build-asan/fuzz/corpus/<name>/ for the next run; a
# crashing input is written to build-asan/fuzz/crashes/<name>-… and makes the exit non-zero.
# To keep a new input as a seed, copy it into fuzz/seeds/<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
shift || true
scripts/build.sh sanitize
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do
    n="$(basename "$f" _fuzz.cpp)"
    names+=("$n")
  done
fi
status=0
for n in "${names[@]}"; do
  echo "== $n (${seconds} s)"
  mkdir -p "build-asan/fuzz/corpus/$n" build-asan/fuzz/crashes
  if ! "build-asan/fuzz/fuzz_$n" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="build-asan/fuzz/crashes/$n-" "build-asan/fuzz/corpus/$n" "fuzz/seeds/$n"; then
    echo "fuzz.sh: $n failed; the input is in build-asan/fuzz/crashes/" >&2
    status=1
  fi
done
exit $status

#!/usr/bin/env bash
# Builds and runs the benchmarks (not part of the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh bench
# The Node host that bench_relay measures tabferry against.
(cd bench/relay_host && npm ci --no-audit --no-fund --silent)
for b in build-bench/bench/bench_*; do
  [ -x "$b" ] && "$b" "$@"
done

#!/usr/bin/env bash
# Builds and runs the benchmarks (not part of the tests); BENCH_NO_WINDOWS=1 leaves out the
# measurement of the GTK windows against the floor program (bench/measure_windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh bench
# The Node host that bench_relay measures tabferry against.
(cd bench/relay_host && npm ci --no-audit --no-fund --silent)
for b in build-bench/bench/bench_*; do
  [ -x "$b" ] && "$b" "$@"
done
# The windows' cost beside the floor program, on a display of its own (about 6 minutes).
if [ -z "${BENCH_NO_WINDOWS:-}" ]; then
  bench/measure_windows.sh
fi

#!/usr/bin/env bash
# The relay benchmark run against the Linux tabferry and against tabferry.exe under Wine,
# small and 64 KiB messages, with the ratio Wine / Linux of each figure.
#   bench/relay_wine.sh [DRIVER ...]   (default: every relay driver built in build-bench/bench)
# A relay driver is a benchmark binary that starts the bridge itself and honours
# TABFERRY_BENCH_BIN (the bridge to start) and TABFERRY_BENCH_LAUNCHER (a program to start
# it through, here Wine). Builds what is missing (bench and windows builds).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh bench >/dev/null
scripts/build.sh windows >/dev/null

drivers=("$@")
if ((${#drivers[@]} == 0)); then
  for d in build-bench/bench/bench_relay* build-bench/bench/bench_tabferry; do
    [ -x "$d" ] && drivers+=("$d")
  done
fi
# Messages of 200 bytes and of 64 KiB; the million-message run is left out.
filter="${RELAY_FILTER:-/(200|65536)(/|$)}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

for d in "${drivers[@]}"; do
  name="$(basename "$d")"
  echo "== $name: Linux build"
  "$d" --benchmark_filter="$filter" --benchmark_out="$out/$name.linux.json" \
    --benchmark_out_format=json
  echo "== $name: tabferry.exe under Wine"
  TABFERRY_BENCH_BIN="$PWD/build-win/tunedock/tabferry.exe" \
    scripts/wine.sh sh -c 'TABFERRY_BENCH_LAUNCHER="$WINE" "$0" "$@"' "$d" \
    --benchmark_filter="$filter" --benchmark_out="$out/$name.wine.json" --benchmark_out_format=json
  python3 - "$out/$name.linux.json" "$out/$name.wine.json" <<'PY'
import json, sys
def load(p):
    rows = {}
    for b in json.load(open(p))["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        rows[b["name"]] = b
    return rows
linux, wine = load(sys.argv[1]), load(sys.argv[2])
print(f'{"benchmark":<40} {"Linux":>14} {"Wine":>14} {"Wine/Linux":>11}')
for name, l in linux.items():
    w = wine.get(name)
    if not w:
        continue
    unit = l.get("time_unit", "")
    lt, wt = l["real_time"], w["real_time"]
    print(f'{name:<40} {lt:>11.1f} {unit:<2} {wt:>11.1f} {unit:<2} {wt / lt:>10.2f}x')
PY
done

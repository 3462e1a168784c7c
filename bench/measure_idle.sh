#!/usr/bin/env bash
# Starts headless tunedock in throw-away folders, lets it sit idle, and reports its
# resident memory and the CPU it used. Targets: under 20 MB resident, under 0.1 % CPU.
# Usage: bench/measure_idle.sh [seconds] [path to tunedock]   (default: 60, build/tunedock/tunedock)
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-60}"
bin="${2:-build/tunedock/tunedock}"
[ -x "$bin" ] || { echo "measure_idle: $bin not built (scripts/build.sh normal)" >&2; exit 2; }

work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/state" "$work/run"
chmod 700 "$work/run"
XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/run" \
  TUNEDOCK_SHELL=headless HOME="$work" "$bin" >"$work/out.log" 2>&1 &
pid=$!

hz="$(getconf CLK_TCK)"
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
sleep 2  # let start-up finish; only the idle time counts
kill -0 "$pid" 2>/dev/null || { echo "measure_idle: tunedock ended early:" >&2; cat "$work/out.log" >&2; exit 1; }
t0="$(cpu_ticks)"
start="$(date +%s.%N)"
sleep "$secs"
t1="$(cpu_ticks)"
end="$(date +%s.%N)"
rss_kb="$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")"
hwm_kb="$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")"
awk -v t0="$t0" -v t1="$t1" -v hz="$hz" -v s="$start" -v e="$end" -v rss="$rss_kb" -v hwm="$hwm_kb" 'BEGIN {
  wall = e - s; cpu = (t1 - t0) / hz;
  printf "idle for %.1f s: resident %.1f MB (peak %.1f MB, target < 20 MB), CPU %.3f %% (target < 0.1 %%)\n",
         wall, rss / 1024, hwm / 1024, 100 * cpu / wall
}'

#!/usr/bin/env bash
# The GTK shell's cost on a display of its own (scripts/with_display.sh): the time from
# start to both pages loaded, the memory of the program, its page host (tunedock-pages) and
# the web engine's processes summed (proportional set size, so shared libraries count once;
# resident size beside it; the program's own share apart) with
# both web views loaded and hidden and again with both windows shown, and the CPU they
# use over an idle spell with the mixer hidden. Peers built on embedded web views use
# 100-380 MB while a window is open.
# Usage: bench/measure_gtk_shell.sh [idle seconds] [path to tunedock]
#        (default: 60, build/tunedock/tunedock)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${MEASURE_GTK_ON_DISPLAY:-}" ]; then
  MEASURE_GTK_ON_DISPLAY=1 exec scripts/with_display.sh "$0" "$@"
fi
secs="${1:-60}"
bin="${2:-build/tunedock/tunedock}"
ctl="$(dirname "$bin")/../tools/tunedock-ctl"
[ -x "$bin" ] || { echo "measure_gtk_shell: $bin not built (scripts/build.sh normal)" >&2; exit 2; }
[ -x "$ctl" ] || { echo "measure_gtk_shell: $ctl not built" >&2; exit 2; }

work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }; rm -rf "$work"' EXIT
mkdir -p "$work/config/com.velmora.tunedock" "$work/state" "$work/run"
chmod 700 "$work/run"
echo '{}' >"$work/config/com.velmora.tunedock/settings.json"  # not a first run: windows stay hidden

start="$(date +%s.%N)"
XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/run" \
  HOME="$work" TUNEDOCK_SHELL=gtk TUNEDOCK_TABS_PORT=0 TUNEDOCK_CONTROL="$work/ctl.sock" \
  "$bin" >"$work/out.log" 2>&1 &
pid=$!
for _ in $(seq 3000); do
  if grep -q 'window main: page loaded' "$work/out.log" && grep -q 'window mixer: page loaded' "$work/out.log"; then
    break
  fi
  kill -0 "$pid" 2>/dev/null || { echo "measure_gtk_shell: tunedock ended:" >&2; cat "$work/out.log" >&2; exit 1; }
  sleep 0.01
done
loaded="$(date +%s.%N)"
grep -q 'window mixer: page loaded' "$work/out.log" || { echo "measure_gtk_shell: the pages did not load" >&2; exit 1; }

# The program and every process under it (the page host, and under it the web engine's
# network and web processes), each once.
tree() {
  local p="$1"
  echo "$p"
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do tree "$c"; done
}
memory() {
  local pss=0 rss=0 n=0
  for p in $(tree "$pid"); do
    local s
    s="$(awk '/^Pss:/ {pss=$2} /^Rss:/ {rss=$2} END {print pss, rss}' /proc/"$p"/smaps_rollup 2>/dev/null)" || continue
    pss=$((pss + ${s% *}))
    rss=$((rss + ${s#* }))
    n=$((n + 1))
  done
  local own
  own="$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null || echo 0)"
  awk -v p="$pss" -v r="$rss" -v n="$n" -v o="$own" -v what="$1" \
    'BEGIN { printf "memory, %s: %.1f MB proportional (%.1f MB resident) over %d processes, %.1f MB of it tunedock itself\n", what, p / 1024, r / 1024, n, o / 1024 }'
}
cpu_ticks() {
  local t=0
  for p in $(tree "$pid"); do
    t=$((t + $(awk '{print $14 + $15}' /proc/"$p"/stat 2>/dev/null || echo 0)))
  done
  echo "$t"
}

awk -v s="$start" -v e="$loaded" 'BEGIN { printf "start to both pages loaded: %.2f s\n", e - s }'
sleep 2  # let the pages settle
memory "both web views loaded, windows hidden"

hz="$(getconf CLK_TCK)"
t0="$(cpu_ticks)"
i0="$(date +%s.%N)"
sleep "$secs"
t1="$(cpu_ticks)"
i1="$(date +%s.%N)"
awk -v t0="$t0" -v t1="$t1" -v hz="$hz" -v s="$i0" -v e="$i1" 'BEGIN {
  wall = e - s; printf "idle CPU over %.0f s with the mixer hidden: %.3f %% of one core\n", wall, 100 * (t1 - t0) / hz / wall }'

"$ctl" "$work/ctl.sock" '{"id":1,"op":"tray","action":"click"}' \
  '{"id":2,"op":"window","window":"main","action":"show"}' >/dev/null
sleep 2
memory "both windows shown"

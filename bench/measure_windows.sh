#!/usr/bin/env bash
# What tunedock's two windows cost, beside the floor (bench/floor_webkit.cpp: the same page
# in two hidden web views with the shell's settings and canned answers), both in this one
# run on a display of their own (scripts/with_display.sh, the tray wide enough for both
# icons), so that the ratios hold on a busy machine. tunedock runs on its demo desktop,
# where a session plays; the floor answers with what tunedock answered. Prints:
#   - start to both pages loaded, and the memory (PSS summed over the program's whole
#     process tree: the program, its page host tunedock-pages and the web engine's
#     processes, each once) with both windows hidden, each program started and measured alone (pages
#     the two would share are then counted in full for each), the starts interleaved over
#     ROUNDS rounds (default 5, the first program alternating): medians, with min-max;
#   - idle CPU over IDLE seconds with both windows hidden, the mixer never shown;
#   - the first show after start and later shows: a real click on each tray icon, timed to
#     the last frame that changed the screen (bench/paint_watch.cpp), with the count of
#     frames between that were neither the old screen nor the final one;
#   - idle CPU over IDLE seconds with both windows hidden after the mixer was shown;
#   - private memory (pages of the program's tree alone) after CYCLES open/close cycles,
#     against the same figure after start: both programs run then, so PSS would split the
#     pages they share.
# Usage: bench/measure_windows.sh [IDLE seconds] [CYCLES] [tunedock's build dir]
#        (default: 60, 100, build-bench; the floor and paint_watch come from build-bench)
#        FLOOR_ALSO=program: another floor build (e.g. an earlier one) in the start rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${MEASURE_WINDOWS_ON_DISPLAY:-}" ]; then
  MEASURE_WINDOWS_ON_DISPLAY=1 TRAY_WIDTH=64 exec scripts/with_display.sh "$0" "$@"
fi
idle="${1:-60}"
rounds="${ROUNDS:-5}"
cycles="${2:-100}"
dir="${3:-build-bench}"
bin="$dir/tunedock/tunedock"
ctl="$dir/tools/tunedock-ctl"
floor="build-bench/bench/floor_webkit"
watch="build-bench/bench/paint_watch"
for f in "$bin" "$ctl" "$floor" "$watch"; do
  [ -x "$f" ] || { echo "measure_windows: $f not built (scripts/build.sh bench)" >&2; exit 2; }
done
[ -f frontend/dist/index.html ] || { echo "measure_windows: build the front end first" >&2; exit 2; }

work="$(mktemp -d)"
td="" fl="" alone=""
stop() {
  for p in $fl $td $alone; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop EXIT
for who in td fl fa; do
  mkdir -p "$work/$who/config/com.velmora.tunedock" "$work/$who/state" "$work/$who/run" "$work/$who/data"
  chmod 700 "$work/$who/run"
  # Not a first run: the windows stay hidden at start.
  echo '{}' >"$work/$who/config/com.velmora.tunedock/settings.json"
done
env_for() {
  echo XDG_CONFIG_HOME="$work/$1/config" XDG_STATE_HOME="$work/$1/state" \
    XDG_RUNTIME_DIR="$work/$1/run" XDG_DATA_HOME="$work/$1/data" HOME="$work/$1"
}
now() { date +%s.%N; }
wait_loaded() {  # log, pid
  for _ in $(seq 3000); do
    [ "$(grep -c 'window \(main\|mixer\): page loaded' "$1" || true)" -ge 2 ] && return 0
    kill -0 "$2" 2>/dev/null || { echo "measure_windows: a program ended:" >&2; cat "$1" >&2; exit 1; }
    sleep 0.005
  done
  echo "measure_windows: the pages did not load" >&2
  exit 1
}
tree() {
  echo "$1"
  for c in $(cat /proc/"$1"/task/*/children 2>/dev/null); do tree "$c"; done
}
pss_mb() {
  local kb=0
  for p in $(tree "$1"); do
    kb=$((kb + $(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)))
  done
  awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }'
}
private_mb() {
  local kb=0
  for p in $(tree "$1"); do
    kb=$((kb + $(awk '/^Private_(Clean|Dirty):/ {k += $2} END {print k + 0}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)))
  done
  awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }'
}
ticks() {
  local t=0
  for p in $(tree "$1"); do
    t=$((t + $(awk '{print $14 + $15}' /proc/"$p"/stat 2>/dev/null || echo 0)))
  done
  echo "$t"
}
hz="$(getconf CLK_TCK)"
# Idle CPU of both programs over the same spell, in % of one core.
idle_pair() {
  local a0 b0 a1 b1 s e
  a0="$(ticks "$td")" b0="$(ticks "$fl")" s="$(now)"
  sleep "$idle"
  a1="$(ticks "$td")" b1="$(ticks "$fl")" e="$(now)"
  awk -v a="$((a1 - a0))" -v b="$((b1 - b0))" -v hz="$hz" -v s="$s" -v e="$e" \
    'BEGIN { w = e - s; printf "%.3f %.3f", 100 * a / hz / w, 100 * b / hz / w }'
}

start_td() {
  rm -f "$work/ctl.sock"
  env $(env_for td) TUNEDOCK_SHELL=gtk TUNEDOCK_TABS_PORT=0 TUNEDOCK_CONTROL="$work/ctl.sock" \
    "$bin" >"$work/td.log" 2>&1 &
  td=$!
}
start_td
wait_loaded "$work/td.log" "$td"
sleep 2  # the engine lists the demo desktop's sessions

# The floor answers what tunedock answers.
invoke() {
  "$ctl" "$work/ctl.sock" "{\"id\":1,\"op\":\"invoke\",\"window\":\"mixer\",\"cmd\":\"$1\",\"args\":${2:-{\}}}" |
    python3 -c 'import json,sys; print(json.dumps(json.loads(sys.stdin.readline()).get("ok")))'
}
{
  echo "{"
  for c in get_status get_settings get_sessions get_now_playing get_audio_apps autostart_is_enabled; do
    echo "\"$c\": $(invoke "$c"),"
  done
  for art in $(invoke get_now_playing | python3 -c 'import json,sys; [print(s["artId"]) for s in json.load(sys.stdin) if s.get("artId")]'); do
    echo "\"get_media_art:$art\": $(invoke get_media_art "{\"artId\":\"$art\"}"),"
  done
  echo '"request_accessibility": null}'
} >"$work/answers.json"

kill "$td"; wait "$td" 2>/dev/null || true; td=""

# Each program alone: start to both pages loaded, then its memory once settled.
# Prints "seconds MB".
alone_once() {  # who program args...
  local who="$1" t0 s
  shift
  trap '[ -n "$alone" ] && kill "$alone" 2>/dev/null' EXIT  # this runs in a subshell
  t0="$(now)"
  if [ "$who" = td ]; then
    start_td
    alone=$td td=""
  else
    env $(env_for "$who") "$@" frontend/dist "$work/answers.json" >"$work/$who.log" 2>&1 &
    alone=$!
  fi
  wait_loaded "$work/$who.log" "$alone"
  s="$(awk -v s="$t0" -v e="$(now)" 'BEGIN { printf "%.3f", e - s }')"
  sleep 3
  echo "$s $(pss_mb "$alone")"
  kill "$alone"
  wait "$alone" 2>/dev/null || true
  alone=""
}
whos=(td fl)
[ -n "${FLOOR_ALSO:-}" ] && whos+=(fa)
declare -A starts mems
for r in $(seq "$rounds"); do
  order=("${whos[@]}")
  [ $((r % 2)) -eq 0 ] && order=($(printf '%s\n' "${whos[@]}" | tac))
  for who in "${order[@]}"; do
    case "$who" in
      td) read -r s m <<<"$(alone_once td)" ;;
      fl) read -r s m <<<"$(alone_once fl "$floor")" ;;
      fa) read -r s m <<<"$(alone_once fa "$FLOOR_ALSO")" ;;
    esac
    starts[$who]+="$s " mems[$who]+="$m "
  done
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
spread() { printf '%s\n' "$@" | sort -n | awk 'NR == 1 { a = $1 } { b = $1 } END { print a "-" b }'; }
td_start="$(median ${starts[td]})" fl_start="$(median ${starts[fl]})"
td_mem0="$(median ${mems[td]})" fl_mem0="$(median ${mems[fl]})"

# Both again for the rest, tunedock first.
start_td
wait_loaded "$work/td.log" "$td"
env $(env_for fl) "$floor" frontend/dist "$work/answers.json" >"$work/fl.log" 2>&1 &
fl=$!
wait_loaded "$work/fl.log" "$fl"
sleep 3
td_priv0="$(private_mb "$td")" fl_priv0="$(private_mb "$fl")"

# The tray icons: each program's own window inside the tray.
icon_at() {  # WM_CLASS instance name → "x y" of the icon's centre
  for id in $(xdotool search --classname "^$1\$" 2>/dev/null); do
    local g
    g="$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
    eval "$g"
    if [ "$WIDTH" -le 64 ] && [ "$HEIGHT" -le 64 ] && [ "$Y" -gt 900 ]; then
      echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"
      return 0
    fi
  done
  return 1
}
for _ in $(seq 100); do
  td_icon="$(icon_at tunedock || true)" fl_icon="$(icon_at floor_webkit || true)"
  [ -n "$td_icon" ] && [ -n "$fl_icon" ] && break
  sleep 0.1
done
[ -n "$td_icon" ] && [ -n "$fl_icon" ] || { echo "measure_windows: no tray icons" >&2; exit 1; }

read -r td_idle0 fl_idle0 <<<"$(idle_pair)"

# A show, timed; then the mixer hidden by a click elsewhere (it loses the focus).
region="1480 0 440 1048"
show() {  # "x y" → painted_ms intermediate
  local out
  out="$("$watch" $1 $region 1500)"
  xdotool mousemove 200 200 click 1
  sleep 0.6
  echo "$out" | sed -E 's/.*painted_ms=([0-9.]+).*intermediate=([0-9]+).*/\1 \2/'
}
read -r td_first td_first_mid <<<"$(show "$td_icon")"
read -r fl_first fl_first_mid <<<"$(show "$fl_icon")"
td_later=() fl_later=() td_later_mid=0 fl_later_mid=0
for _ in 1 2 3 4 5; do
  read -r ms mid <<<"$(show "$td_icon")"
  td_later+=("$ms") td_later_mid=$((td_later_mid + mid))
  read -r ms mid <<<"$(show "$fl_icon")"
  fl_later+=("$ms") fl_later_mid=$((fl_later_mid + mid))
done
td_later_ms="$(median "${td_later[@]}")" fl_later_ms="$(median "${fl_later[@]}")"
sleep 2
read -r td_idle1 fl_idle1 <<<"$(idle_pair)"

# Open/close cycles: a click shows, a click on the icon again hides.
cycle() {  # "x y"
  for _ in $(seq "$cycles"); do
    xdotool mousemove $1 click 1 sleep 0.25 click 1 sleep 0.15
  done
  xdotool mousemove 200 200 click 1
}
cycle "$td_icon"
cycle "$fl_icon"
sleep 3
td_priv1="$(private_mb "$td")" fl_priv1="$(private_mb "$fl")"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
printf '%-58s %10s %10s %7s\n' "figure" "tunedock" "floor" "ratio"
row() { printf '%-58s %10s %10s %7s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")"; }
span() { printf '%-58s %10s %10s\n' "  min-max" "$1" "$2"; }
row "start to both pages loaded, alone, median of $rounds (s)" "$td_start" "$fl_start"
span "$(spread ${starts[td]})" "$(spread ${starts[fl]})"
row "memory after start alone, hidden, median of $rounds (MB PSS)" "$td_mem0" "$fl_mem0"
span "$(spread ${mems[td]})" "$(spread ${mems[fl]})"
row "idle CPU ${idle} s, mixer never shown (% of a core)" "$td_idle0" "$fl_idle0"
row "first show: click to final frame (ms)" "$td_first" "$fl_first"
row "first show: frames between (wrong content or size)" "$td_first_mid" "$fl_first_mid"
row "later shows: click to final frame, median of 5 (ms)" "$td_later_ms" "$fl_later_ms"
row "later shows: frames between, 5 shows" "$td_later_mid" "$fl_later_mid"
row "idle CPU ${idle} s after the mixer was shown (% of a core)" "$td_idle1" "$fl_idle1"
row "private memory after start, both running (MB)" "$td_priv0" "$fl_priv0"
row "private memory after $cycles open/close cycles (MB)" "$td_priv1" "$fl_priv1"
echo "tunedock: idle after shown / never shown $(ratio "$td_idle1" "$td_idle0"); after shown / floor never shown $(ratio "$td_idle1" "$fl_idle0")"
echo "tunedock: private memory after cycles / after start $(ratio "$td_priv1" "$td_priv0"); floor $(ratio "$fl_priv1" "$fl_priv0")"
if [ -n "${FLOOR_ALSO:-}" ]; then
  echo "$FLOOR_ALSO alone: start $(median ${starts[fa]}) s ($(spread ${starts[fa]})), memory $(median ${mems[fa]}) MB PSS ($(spread ${mems[fa]}))"
fi
grep -n 'ERROR\|\berror\b' "$work/td.log" | grep -i 'gdk\|thaw' || echo "tunedock: no Gdk error logged at start"

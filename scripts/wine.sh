#!/usr/bin/env bash
# Runs a command with Windows programs runnable under Wine: a display of its own (Xvfb)
# and a fresh Wine prefix for this run, both removed afterwards.
#   scripts/wine.sh COMMAND [ARGS...]
# In COMMAND's environment: DISPLAY, WINEPREFIX, WINEDEBUG=-all and WINE (the loader).
set -euo pipefail

export WINE="${WINE:-/usr/lib/wine/wine64}"
export WINEDEBUG=-all
# Mono and Gecko stay off: the prefix is made without downloading anything.
export WINEDLLOVERRIDES="mscoree,mshtml="
for tool in "$WINE" Xvfb; do
  command -v "$tool" >/dev/null || { echo "wine.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done
wineserver="$(dirname "$(command -v "$WINE")")/wineserver"

work="$(mktemp -d "${TMPDIR:-/tmp}/velmora-wine.XXXXXX")"
xvfb_pid=""
cleanup() {
  WINEPREFIX="$work/prefix" "$wineserver" -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "wine.sh: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

export WINEPREFIX="$work/prefix"
mkdir -p "$WINEPREFIX"
start=$(date +%s)
# One server for the whole run, started here rather than by a test's first program (whose
# pipes it would otherwise keep open).
"$wineserver" -p </dev/null >/dev/null 2>&1
"$WINE" wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
# A program that crashes gets its backtrace written out and ends, instead of waiting on a
# crash dialog nobody will close.
"$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
  >>"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
echo "wine.sh: prefix ready in $(( $(date +%s) - start )) s (DISPLAY=$DISPLAY)"

"$@"

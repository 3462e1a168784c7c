#!/usr/bin/env bash
# Runs a command on an X display of its own, as a small desktop: Xvfb on a free display
# number, openbox as the window manager (it computes the work area from the tray's strut
# and moves the focus on clicks, as a desktop does) and trayer as the system tray at the
# bottom right (TRAY_WIDTH pixels wide, default 32: one icon). Stops what it started when
# the command ends, and exits with its code.
# Usage: scripts/with_display.sh COMMAND [ARG...]
set -euo pipefail

work="$(mktemp -d)"
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it to the descriptor it is given.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ ! -s "$work/display" ]; then
  echo "with_display: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

trayer --edge bottom --align right --widthtype pixel --width "${TRAY_WIDTH:-32}" --heighttype pixel --height 32 \
  --SetDockType true --SetPartialStrut true --transparent false --tint 0x334155 \
  >"$work/trayer.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^panel$' >/dev/null 2>&1 && break
  sleep 0.1
done

# No accessibility bus under Xvfb: GTK need not look for one.
export NO_AT_BRIDGE=1
echo "with_display: $DISPLAY with openbox and trayer" >&2
status=0
"$@" || status=$?
exit $status

#!/usr/bin/env bash
# The GUI tier: the GTK shell's tests (CTest label "gui") on a display of their own
# (scripts/with_display.sh: Xvfb, openbox, trayer). They run in the normal build only.
# Usage: scripts/gui_tests.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
unset TUNEDOCK_NO_DISPLAY
exec scripts/with_display.sh ctest --test-dir "$dir" -L gui --output-on-failure --timeout 180

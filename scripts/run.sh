#!/usr/bin/env bash
# Sets up, builds and runs tunedock. Extra arguments are ignored by the program. With a
# display (DISPLAY set) it opens its tray icon and real windows; without one it runs
# headless. TUNEDOCK_SHELL=gtk|headless chooses.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The program carries the front end's build output, so it is built first.
if [ -f frontend/package.json ]; then
  (cd frontend && npx --no-install vite build --logLevel warn)
fi
scripts/build.sh normal
exec build/tunedock/tunedock "$@"

#!/usr/bin/env bash
# Sets up, builds and runs tunedock. Extra arguments are ignored by the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh normal
exec build/tunedock/tunedock "$@"

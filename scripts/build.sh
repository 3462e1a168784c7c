#!/usr/bin/env bash
# Builds the project. Usage: scripts/build.sh [normal|sanitize|windows]  (default: normal)
# "windows" cross-builds tabferry.exe with mingw-w64 into build-win/.
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-normal}"
case "$kind" in
  normal)   dir=build;      extra=() ;;
  sanitize) dir=build-asan; extra=(-DVELMORA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  windows)  dir=build-win;  extra=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release) ;;
  *) echo "build.sh: unknown build kind '$kind' (normal, sanitize or windows)" >&2; exit 2 ;;
esac
jobs="$(nproc)"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "${extra[@]}" >/dev/null
fi
cmake --build "$dir" -j "$jobs"

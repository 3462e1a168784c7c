#!/usr/bin/env bash
# Builds the project. Usage: scripts/build.sh [normal|sanitize|bench]  (default: normal)
#   normal    build/       the programs and the tests
#   sanitize  build-asan/  the same with AddressSanitizer and UndefinedBehaviorSanitizer
#   bench     build-bench/ the programs and the benchmarks, optimised, without the tests
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-normal}"
case "$kind" in
  normal)   dir=build;       extra=() ;;
  sanitize) dir=build-asan;  extra=(-DVELMORA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  bench)    dir=build-bench; extra=(-DVELMORA_BENCH=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release) ;;
  *) echo "build.sh: unknown build kind '$kind' (normal, sanitize or bench)" >&2; exit 2 ;;
esac
jobs="$(nproc)"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "${extra[@]}" >/dev/null
fi
cmake --build "$dir" -j "$jobs"

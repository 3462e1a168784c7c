#!/usr/bin/env bash
# Builds the project. Usage: scripts/build.sh [normal|sanitize|thread|bench|windows]
# (default: normal). JOBS sets the parallel jobs (default: every core).
#   normal    build/       the programs and the tests
#   sanitize  build-asan/  the same and the libFuzzer targets, with clang,
#                          AddressSanitizer and UndefinedBehaviorSanitizer
#   thread    build-tsan/  the tests that run threads (the integration tier), with
#                          ThreadSanitizer
#   bench     build-bench/ the programs and the benchmarks, optimised, without the tests
#   windows   build-win/   tunedock.exe and tabferry.exe cross-built with mingw-w64 (both
#                          in build-win/tunedock/), and the programs the Wine tier runs
#                          beside them
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-normal}"
targets=()
case "$kind" in
  normal)   dir=build;       extra=() ;;
  # clang for the sanitizers: libFuzzer comes with it, so the fuzz targets are built and
  # their short runs are tests of this build, and every line is compiled by a second
  # compiler as well.
  sanitize) dir=build-asan;  extra=(-DVELMORA_SANITIZE=ON -DVELMORA_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug
                                    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14) ;;
  thread)   dir=build-tsan;  extra=(-DVELMORA_TSAN=ON -DCMAKE_BUILD_TYPE=Debug)
            targets=(--target common_integration_tests tunedock_integration_tests
                     tabferry_integration_tests) ;;
  bench)    dir=build-bench; extra=(-DVELMORA_BENCH=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release) ;;
  windows)  dir=build-win;   extra=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
                                    -DVELMORA_PLATFORM=windows -DCMAKE_BUILD_TYPE=Release) ;;
  *) echo "build.sh: unknown build kind '$kind' (normal, sanitize, thread, bench or windows)" >&2
     exit 2 ;;
esac
jobs="${JOBS:-$(nproc)}"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "${extra[@]}" >/dev/null
fi
cmake --build "$dir" -j "$jobs" "${targets[@]}"

#!/usr/bin/env bash
# Sets up, builds and runs every test tier: the C++ tests in a normal build and again
# under AddressSanitizer + UndefinedBehaviorSanitizer, then the Windows build of tabferry
# under Wine. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs="$(nproc)"
status=0
for kind in normal sanitize; do
  echo "== $kind build"
  scripts/build.sh "$kind"
  dir=build; [ "$kind" = sanitize ] && dir=build-asan
  echo "== $kind tests"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300 -LE wine; then
    status=1
  fi
done

# tabferry.exe cross-built with mingw-w64 and run under Wine by the native runner of the
# normal build (tabferry/tests/wine).
echo "== windows build"
scripts/build.sh windows
echo "== wine tests"
if ! TABFERRY_EXE="$PWD/build-win/tabferry/tabferry.exe" \
    TABFERRY_FAKE_BROWSER="$PWD/build-win/tabferry/tests/wine/fake_browser.exe" \
    scripts/wine.sh ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300 -L wine; then
  status=1
fi
exit $status

#!/usr/bin/env bash
# Sets up, builds and runs every test tier: the C++ tests in a normal build and again
# under AddressSanitizer + UndefinedBehaviorSanitizer, and the GUI tier (the GTK shell on
# a display of its own, normal build only). Exits non-zero on any failure.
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
      ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300 -LE gui; then
    status=1
  fi
  # GTK and the web engine are not built with the sanitizers, their web processes are
  # programs of their own, and they keep memory until exit by design: under ASan they
  # would report the libraries, not us. The shell's own logic runs above in both builds.
  if [ "$kind" = normal ]; then
    echo "== GUI tier"
    scripts/gui_tests.sh "$dir" || status=1
  fi
done
exit $status

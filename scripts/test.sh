#!/usr/bin/env bash
# Sets up, builds and runs every test tier: the C++ format check, then the C++ tests in a
# normal build and again under AddressSanitizer + UndefinedBehaviorSanitizer. Exits
# non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs="$(nproc)"
status=0

echo "== format"
# Every C++ file git knows of, as the repository's .clang-format lays it out.
if ! git ls-files -z '*.cpp' '*.hpp' '*.h' '*.cc' | xargs -0 -r clang-format-14 --dry-run --Werror; then
  echo "format: run clang-format-14 -i on the files above" >&2
  status=1
fi

for kind in normal sanitize; do
  echo "== $kind build"
  scripts/build.sh "$kind"
  dir=build; [ "$kind" = sanitize ] && dir=build-asan
  echo "== $kind tests"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300; then
    status=1
  fi
done
exit $status

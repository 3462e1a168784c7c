#!/usr/bin/env bash
# Sets up, builds and runs every test tier: the C++ format check, the front end (type check,
# lint, format check, build, unit tests in jsdom, browser tests of the built page in
# Chromium), then the C++ tests in a normal build (GCC), again under AddressSanitizer +
# UndefinedBehaviorSanitizer (clang, with a short run of every fuzz target), the GUI tier (the
# GTK shell on a display of its own, normal build only), the tests that run threads under
# ThreadSanitizer, then the Windows build of both programs under Wine. Exits non-zero on any
# failure and ends with one line that sums up every tier: "N passed, N failed".
#   scripts/test.sh [TIER]
# TIER runs one tier alone (with the builds it needs): format, frontend, normal, sanitize,
# thread, gui or wine. Without it every tier runs, as CI does.
set -euo pipefail
cd "$(dirname "$0")/.."
tiers="format frontend normal sanitize thread gui wine"
only="${1:-}"
if [ "$#" -gt 1 ] || { [ -n "$only" ] && [[ " $tiers " != *" $only "* ]]; }; then
  echo "usage: scripts/test.sh [TIER], TIER one of: $tiers (none: every tier)" >&2
  exit 2
fi
# Whether the run includes the tier.
want() { [ -z "$only" ] || [ "$only" = "$1" ]; }
scripts/setup.sh

jobs="$(nproc)"
status=0
passed=0
failed=0
skipped=0
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT

# A step that fails before it reports any test counts as one failed test, so the summary
# never reads "0 failed" for a run that failed.
step_failed() {
  status=1
  failed=$((failed + 1))
}

if want format; then
  echo "== format"
  # Every C++ file git knows of, as the repository's .clang-format lays it out.
  if ! git ls-files -z '*.cpp' '*.hpp' '*.h' '*.cc' | xargs -0 -r clang-format-14 --dry-run --Werror; then
    echo "format: run clang-format-14 -i on the files above" >&2
    step_failed
  fi
fi

if want frontend; then
  echo "== front end"
  # The desktop program embeds frontend/dist, so the page is built before the C++ builds.
  if ! (cd frontend && npx --no-install tsc --noEmit); then step_failed; fi
  # Lint (typescript-eslint, React's hooks rules) and layout (Prettier: `npm run format` mends it).
  if ! (cd frontend && npx --no-install eslint --max-warnings 0 .); then step_failed; fi
  if ! (cd frontend && npx --no-install prettier --check .); then step_failed; fi
  if (cd frontend && npx --no-install vite build --logLevel warn); then
    results=frontend/test-results/vitest.json
    rm -f "$results"
    if ! (cd frontend && npx --no-install vitest run --reporter=default --reporter=json \
        --outputFile.json=test-results/vitest.json); then
      status=1
    fi
    if [ -f "$results" ]; then
      read -r p f s ok < <(node -e 'const r = require(process.argv[1]);
        console.log(r.numPassedTests, r.numFailedTests, r.numPendingTests + r.numTodoTests, r.success)' "$PWD/$results")
      passed=$((passed + p)); failed=$((failed + f)); skipped=$((skipped + s))
      # Errors outside any test (an unhandled rejection, a file that fails to load) fail the run.
      if [ "$f" -eq 0 ] && [ "$ok" != true ]; then step_failed; fi
    else
      step_failed
    fi
  else
    step_failed
  fi
elif [ "$only" != format ]; then
  # A C++ tier alone: the programs embed the built page.
  echo "== front end build"
  if ! (cd frontend && npx --no-install vite build --logLevel warn); then step_failed; fi
fi

# Adds a ctest run's counts to the totals: "100% tests passed, 0 tests failed out of 250",
# of which the tests listed as "(Skipped)" were not run.
count_ctest() {
  local f total s
  if read -r f total < <(sed -nE 's/.* tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$1"); then
    s=$(grep -cE '\(Skipped\)$' "$1" || true)
    passed=$((passed + total - f - s)); failed=$((failed + f)); skipped=$((skipped + s))
  else
    step_failed
  fi
}

# Each build with the tests it runs: every tier but the GUI and Wine ones in the normal and
# sanitizer builds (the latter's include a short run of every fuzz target), the tests that
# run threads under ThreadSanitizer; the GUI tier after the normal build.
# The GUI and Wine tiers alone build the normal build too: the one has its tests there,
# the other its native runners.
for kind in normal sanitize thread; do
  if ! want "$kind" && ! { [ "$kind" = normal ] && { want gui || want wine; }; }; then continue; fi
  echo "== $kind build"
  if ! scripts/build.sh "$kind"; then
    step_failed
    continue
  fi
  case "$kind" in
    normal)   dir=build;      select=(-LE 'wine|gui') ;;
    sanitize) dir=build-asan; select=(-LE 'wine|gui') ;;
    thread)   dir=build-tsan; select=(-L integration) ;;
  esac
  if want "$kind"; then
    echo "== $kind tests"
    log="$logs/ctest-$kind.log"
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tools/tsan.supp" \
        ctest --test-dir "$dir" "${select[@]}" --output-on-failure -j "$jobs" --timeout 300 2>&1 \
        | tee "$log"; then
      status=1
    fi
    count_ctest "$log"
  fi
  # GTK and the web engine are not built with the sanitizers, their web processes are
  # programs of their own, and they keep memory until exit by design: under ASan they would
  # report the libraries, not us. The shell's own logic runs above in both builds.
  if [ "$kind" = normal ] && want gui; then
    echo "== GUI tier"
    log="$logs/ctest-gui.log"
    if ! scripts/gui_tests.sh "$dir" 2>&1 | tee "$log"; then status=1; fi
    count_ctest "$log"
  fi
done

# tunedock.exe and tabferry.exe cross-built with mingw-w64 and run under Wine by the native
# runners of the normal build (tunedock/tests/wine, tabferry/tests/wine), in a Wine prefix
# and on a display of their own. One at a time: every Windows program of the run goes
# through the one wineserver, and several bridges starting at once starve each other's
# timers and handshakes for seconds; tunedock's tests share the prefix's user, registry
# and keyboard.
if want wine; then
  echo "== windows build"
  if scripts/build.sh windows; then
    echo "== wine tests"
    log="$logs/ctest-wine.log"
    if ! TABFERRY_EXE="$PWD/build-win/tunedock/tabferry.exe" \
        TABFERRY_FAKE_BROWSER="$PWD/build-win/tabferry/tests/wine/fake_browser.exe" \
        TUNEDOCK_EXE="$PWD/build-win/tunedock/tunedock.exe" \
        TUNEDOCK_WINE_PROGRAMS="$PWD/build-win/tunedock/tests/wine" \
        scripts/wine.sh ctest --test-dir build --output-on-failure -j 1 --timeout 300 -L wine 2>&1 | tee "$log"; then
      status=1
    fi
    count_ctest "$log"
  else
    step_failed
  fi
fi

echo
if [ "$skipped" -gt 0 ]; then
  echo "$passed passed, $failed failed, $skipped skipped"
else
  echo "$passed passed, $failed failed"
fi
exit $status

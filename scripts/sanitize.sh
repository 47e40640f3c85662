#!/usr/bin/env bash
# Builds the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer in a folder of their own
# and runs them; a leak fails the run, unless scripts/lsan.supp names it as a library's own.
# Usage: scripts/sanitize.sh BUILD_DIR JOBS
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-asan}
jobs=${2:-$(nproc)}
cd "$root"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSK_SANITIZE=ON "${launcher[@]}" >/dev/null
cmake --build "$build" --target tamsk_tests --parallel "$jobs"

# The sanitized programs carry their own settings (tools/sanitizer_defaults.cpp); none go into the
# environment, so ctest and the helpers the tests start (Xvfb, python3, a shell) run as usual.
log="$build/sanitized-tests.log"
status=0
(cd "$build" && ctest --output-on-failure --parallel "$jobs" -LE e2e) >"$log" 2>&1 || status=$?
tail -n 40 "$log"
summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" || echo "no test summary")
echo "Sanitized unit tests (ASan+UBSan, leaks fail): $summary (full log in $log)"
[ "$status" -eq 0 ] && grep -qE ' 0 tests failed out of [1-9]' <<<"$summary"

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

# Programs the tests start get the same options through the environment (tests/test_support.cpp).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The Vulkan loader unloads the software driver before the leak check runs, which leaves its
# allocations without a library name to suppress them by; loaded up front, it stays (the validation
# layer, whose entry points a preload would put in the loader's place, is kept by the GPU tests
# themselves). The sanitizer's own runtime must come first. Only the test run gets them: this
# script's own tools stay plain, and the verdict comes from the test summary, not from ctest's exit
# status.
preload=""
lavapipe=$(ls /usr/lib/*/libvulkan_lvp.so 2>/dev/null | head -n 1 || true)
if [ -n "$lavapipe" ]; then
  preload="$(g++ -print-file-name=libasan.so):$lavapipe"
fi
log="$build/sanitized-tests.log"
(cd "$build" && LD_PRELOAD="$preload" ctest --output-on-failure --parallel "$jobs" -LE e2e) >"$log" 2>&1 || true
tail -n 40 "$log"
summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" || echo "no test summary")
echo "Sanitized unit tests (ASan+UBSan, leaks fail): $summary"
grep -qE ' 0 tests failed out of [1-9]' <<<"$summary"

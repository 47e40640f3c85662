#!/usr/bin/env bash
# Builds the libFuzzer program with clang and runs every target for FUZZ_SECONDS (default 120) from
# its seed corpus in fuzz/corpus/. An input that breaks a target is saved under
# fuzz/regressions/TARGET/, where the unit tests replay it. Prints each target's runs and result.
# Usage: scripts/fuzz.sh BUILD_DIR JOBS
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-fuzz}
jobs=${2:-$(nproc)}
seconds=${FUZZ_SECONDS:-120}
cd "$root"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
CC=clang-16 CXX=clang++-16 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSK_FUZZ=ON \
  "${launcher[@]}" >/dev/null
cmake --build "$build" --target tamsk_fuzz --parallel "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=0
for corpus in fuzz/corpus/*/; do
  target=$(basename "$corpus")
  work="$build/corpus/$target"
  found="fuzz/regressions/$target"
  mkdir -p "$work" "$found"
  log="$build/$target.log"
  status=0
  # New inputs go to the working corpus; the committed seeds stay as they are.
  TAMSK_FUZZ_TARGET=$target "$build/tamsk_fuzz" "$work" "$corpus" "$found" -max_total_time="$seconds" \
    -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$found/" -print_final_stats=1 >"$log" 2>&1 || status=$?
  runs=$(grep -oE '^stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' | tail -n 1 || echo "?")
  if [ "$status" -eq 0 ]; then
    echo "fuzz $target: $runs runs, no failure"
  else
    failed=1
    echo "fuzz $target: $runs runs, FAILED (status $status); input saved under $found/, log in $log"
    grep -m 3 -E 'ERROR|PropertyFailure|what\(\)|runtime error' "$log" | sed 's/^/  | /' || true
  fi
  rmdir "$found" 2>/dev/null || true
done
exit "$failed"

#!/usr/bin/env bash
# Runs every benchmark program that the build produced.
set -euo pipefail
build=$1
found=0
for b in "$build"/*_bench; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b"
done
[ $found -eq 1 ] || echo "bench: no benchmarks built"

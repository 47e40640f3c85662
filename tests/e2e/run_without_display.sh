#!/usr/bin/env bash
# `make run` where there is no display: the program runs on a virtual one, and Ctrl+C ends the
# program first, as a close request, then the display; nothing of the run is left.
set -euo pipefail
binary=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
run_group=""
cleanup() {
  [ -n "$run_group" ] && kill -KILL -- "-$run_group" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; sed 's/^/  | /' "$work/out.txt" >&2; exit 1; }

mkdir -p "$work/home" "$work/bin" "$work/tmp" "$work/runtime"
chmod 700 "$work/runtime"
cp "$binary" "$work/bin/tamsk"
# Every process of the run carries this TMPDIR, which finds what outlives it.
marker="TMPDIR=$work/tmp"

# In a process group of its own, as a terminal's foreground job is: Ctrl+C signals the whole group.
set -m
env -i PATH=/usr/bin:/bin HOME="$work/home" "$marker" NO_COLOR=1 XDG_RUNTIME_DIR="$work/runtime" \
  GSETTINGS_BACKEND=memory https_proxy=http://127.0.0.1:9 \
  "$root/scripts/run.sh" "$work/bin/tamsk" >"$work/out.txt" 2>&1 &
run_group=$!
set +m

# A loaded machine can take long to start the software renderer.
for _ in $(seq 600); do grep -q 'Resizing surface to' "$work/out.txt" && break; sleep 0.1; done
grep -q 'Resizing surface to' "$work/out.txt" || fail "the program did not start on a virtual display"
grep -q 'no display found; starting Tamsk under Xvfb' "$work/out.txt" || fail "no word of the virtual display"

kill -INT -- "-$run_group"
status=0
wait "$run_group" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status after Ctrl+C"
run_group=""
grep -q 'Application exited successfully' "$work/out.txt" || fail "the program did not close as asked"
if grep -q 'XIO' "$work/out.txt"; then fail "the display went before the program"; fi

# The display is gone too, and with it the run's folders.
for _ in $(seq 50); do
  left=$(grep -lzx -F -- "$marker" /proc/[0-9]*/environ 2>/dev/null || true)
  [ -z "$left" ] && break
  sleep 0.1
done
[ -z "$left" ] || fail "still running after the run: $(for f in $left; do tr '\0' ' ' <"${f%/environ}/cmdline"; echo; done)"
[ -z "$(ls -A "$work/tmp")" ] || fail "left in the temporary folder: $(ls -A "$work/tmp")"

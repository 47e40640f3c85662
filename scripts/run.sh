#!/usr/bin/env bash
# Starts the program; without a display it says so and runs it on a virtual one.
set -euo pipefail
binary=$1; shift
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$binary" "$@"
fi
echo "run: no display found; starting Tamsk under Xvfb (virtual display, nothing is shown)" >&2

work=$(mktemp -d)
xvfb_pid=""
stop_display() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_display EXIT

# The server runs in a session of its own, out of reach of the terminal's signals. It picks a free
# display number itself and writes it once it listens.
setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; kill -0 "$xvfb_pid" 2>/dev/null || break; sleep 0.1; done
if [ ! -s "$work/display" ]; then
  echo "run: Xvfb did not start:" >&2
  sed 's/^/  | /' "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"

# The program in a process group of its own: Ctrl+C, a hang-up or a TERM reach it once, from here,
# as a close request; the server goes once the program has ended.
set -m
"$binary" "$@" &
app_pid=$!
set +m
for signal in INT TERM HUP; do
  trap "kill -$signal $app_pid 2>/dev/null || true" "$signal"
done
while :; do
  status=0
  wait "$app_pid" || status=$?
  # A signal cuts the wait short while the program still runs (and may ask about unsaved changes).
  kill -0 "$app_pid" 2>/dev/null || break
done
# It may have ended between the cut-short wait and the check: its own status is still to be had.
if [ "$status" -gt 128 ]; then
  wait "$app_pid" 2>/dev/null && status=0 || { s=$?; [ "$s" -eq 127 ] || status=$s; }
fi
exit "$status"

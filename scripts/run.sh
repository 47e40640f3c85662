#!/usr/bin/env bash
# Starts the program; without a display it says so and runs it on a virtual one.
set -euo pipefail
binary=$1; shift
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$binary" "$@"
fi
echo "run: no display found; starting Tamsk under Xvfb (virtual display, nothing is shown)" >&2
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$binary" "$@"

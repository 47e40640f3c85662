#!/usr/bin/env bash
# A window manager that starts after the program (Xvfb, Tamsk, then openbox) and a maximise:
# the GUI's pointer stays where the pointer is. The brush circle is drawn under the pointer, and
# a click on the restore button restores the window instead of drawing on the canvas.
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/../../scripts/e2e_display.sh"
geometry() { xwininfo -id "$wid" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
  /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x "," y "," w "," h }'; }
wait_geometry() {
  for _ in $(seq 50); do geometry | awk -F, "{ exit !($1) }" && return 0; sleep 0.1; done
  fail "window geometry $(geometry), expected $1"
}
start_tamsk "$binary"
wait_for_window
xdotool windowfocus --sync "$wid"
IFS=, read -r start_x start_y _ _ <<<"$(geometry)"
[ "$start_x" -gt 0 ] && [ "$start_y" -gt 0 ] || fail "the window starts at $(geometry)"
# Undecorated, the window sits at the corner of openbox's frame, so the frame's moves reach SDL as
# no move of the window and SDL's record of its place goes stale; with a title bar and border SDL
# kept it right and the test passed without the correction.
cat >"$work/openbox.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <theme><keepBorder>no</keepBorder></theme>
  <applications><application class="*"><decor>no</decor></application></applications>
</openbox_config>
XML
start_window_manager --config-file "$work/openbox.xml"
for _ in $(seq 50); do xprop -id "$wid" _NET_FRAME_EXTENTS | grep -q = && break; sleep 0.1; done
extents=$(xprop -id "$wid" _NET_FRAME_EXTENTS)
[ "$extents" = "_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0" ] || fail "openbox framed the window: $extents"
sleep 1
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"

# The maximise button: the second from the right in the title bar.
xdotool mousemove --window "$wid" 1195 16 mousemove_relative 1 0
sleep 0.3
xdotool click 1
wait_geometry '$1 == 0 && $2 == 0 && $3 == 1920 && $4 == 1080'
sleep 0.5
IFS=, read -r max_x max_y _ _ <<<"$(geometry)"

# The brush circle (radius 5) around the pointer over the canvas, and nothing where the stale
# window position would put it.
xdotool mousemove 900 600 mousemove_relative 1 0
sleep 0.5
import -window "$wid" "$work/shot.ppm"
PYTHONPATH="$(dirname "$0")" python3 - "$work/shot.ppm" "$start_x" "$start_y" "$max_x" "$max_y" <<'PY' || fail "the brush circle is not under the pointer"
import sys
from screenshot_pixels import load
w, h, px = load(sys.argv[1])
def dark(x, y):
    return sum(px(x, y)) < 300
def dark_near(cx, cy):
    return sum(dark(x, y) for y in range(cy - 9, cy + 10) for x in range(cx - 9, cx + 10))
# In window pixels: the pointer at (901, 600) on the screen, and where the window's old position
# would have put it.
start_x, start_y, x, y = (int(v) for v in sys.argv[2:6])
at_pointer, at_stale = dark_near(901 - x, 600 - y), dark_near(901 - start_x, 600 - start_y)
print("dark pixels at the pointer:", at_pointer, "at the stale place:", at_stale)
assert at_pointer >= 8 and at_stale == 0
PY

# The restore button, in the same place of the now wider bar.
xdotool mousemove --window "$wid" 1835 16 mousemove_relative 1 0
sleep 0.3
xdotool click 1
wait_geometry '$3 == 1280 && $4 == 720'
quit_with_escape
echo "ok"

#!/usr/bin/env bash
# What the canvas shows: a mouse drag leaves a black line on the light canvas, Ctrl+Z takes it
# off the screen and Ctrl+Shift+Z puts it back; checked in screenshots of the window.
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/../../scripts/e2e_display.sh"
start_focused_tamsk "$binary"

# Mean brightness (0 black, 1 white) of a window rectangle W x H at (X, Y), a few frames on.
shot=0
brightness() {
  sleep 0.3
  shot=$((shot + 1))
  import -window "$wid" "$work/shot$shot.png"
  convert "$work/shot$shot.png" -crop "$1x$2+$3+$4" +repage -colorspace Gray -format '%[fx:mean]' info:
}
dark() { awk -v b="$1" 'BEGIN { exit !(b < 0.2) }'; }
light() { awk -v b="$1" 'BEGIN { exit !(b > 0.9) }'; }

# The line's middle: rows 398 to 402 of a 10-wide stroke along y = 400 from x 440 to 840.
line() { brightness 300 5 490 398; }
beside() { brightness 300 5 490 330; }

b=$(line); light "$b" || fail "the canvas is not light before drawing ($b)"

drag 440 400 840 400
wait_for "Brush: Completed stroke"

b=$(line); dark "$b" || fail "no line where the mouse was dragged ($b)"
b=$(beside); light "$b" || fail "the line reaches too far ($b)"

xdotool key ctrl+z
wait_for "Undo performed"
b=$(line); light "$b" || fail "the line stays after undo ($b)"

xdotool key ctrl+shift+z
wait_for "Redo performed"
b=$(line); dark "$b" || fail "the line does not come back after redo ($b)"

if grep -E ' (ERROR| WARN) ' "$work/out.txt"; then fail "warnings or errors"; fi
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
echo "ok"

#!/usr/bin/env bash
# The window loses the keyboard in the middle of a stroke and the button comes up over another
# part of the screen, where the window no longer hears it: the stroke ends where the focus went,
# and coming back with the button up draws nothing under the bare pointer.
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/../../scripts/e2e_display.sh"
start_focused_tamsk "$binary"
root=$(xwininfo -root | awk '/Window id:/ { print $4 }')

count() { grep -cF -- "$1" "$work/out.txt" || true; }

press_at 440 400
move_through 480,400 520,400 560,400 600,400
xdotool mousemove 1700 1000  # off the window, the button still held
sleep 0.2
xdotool windowfocus "$root"
sleep 0.3
xdotool mouseup 1
sleep 0.3
wait_for " INFO tamsk::app: Brush: Completed stroke with "
xdotool windowfocus --sync "$wid"
for x in $(seq 600 20 900); do xdotool mousemove --window "$wid" "$x" 500; sleep 0.03; done
sleep 0.3
[ "$(count 'Brush: Completed stroke')" -eq 1 ] || fail "a second stroke was completed"
points=$(grep -oE 'Completed stroke with [0-9]+ points' "$work/out.txt" | grep -oE '[0-9]+')
[ "$points" -le 6 ] || fail "the stroke took $points points, some of them with the button up"

# SDL still counts the button as held: it drops the first press back and lets only its release
# through, which finds no drag to end. A drag after that draws a stroke of its own.
xdotool mousedown 1
sleep 0.1
xdotool mouseup 1
sleep 0.2
press_at 440 600
move_through 480,600 520,600 560,600
release
for _ in $(seq 50); do [ "$(count 'Brush: Completed stroke')" -ge 2 ] && break; sleep 0.1; done
[ "$(count 'Brush: Completed stroke')" -eq 2 ] || fail "the next drag drew no stroke of its own"
[ "$(count 'Brush: Completed stroke with 4 points')" -eq 1 ] || fail "the next drag's stroke is not its own"
if grep -E ' (ERROR| WARN) ' "$work/out.txt"; then fail "warnings or errors"; fi
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
echo "ok"

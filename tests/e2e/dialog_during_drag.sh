#!/usr/bin/env bash
# Ctrl+S on a drawing never saved, pressed while the brush is held on the canvas: the Save As
# dialog that opens takes the mouse once the button comes up, so its Save button works with a
# click, and the stroke ends with the points drawn before the dialog, none added after it.
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/../../scripts/e2e_display.sh"
start_tamsk_under_window_manager "$binary"

press_at 440 400
move_through 480,400 520,400
xdotool key ctrl+s
dialog=$(wait_for_dialog)
release
sleep 0.5
# GTK's Save button, in the dialog's bottom right corner.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove --window "$dialog" $((WIDTH - 50)) $((HEIGHT - 24))
sleep 0.2
xdotool click 1
for _ in $(seq 50); do grep -qF "Saved to: " "$work/out.txt" && break; sleep 0.1; done
if ! grep -qF "INFO tamsk::file_manager: Saved to: \"$work/cwd/untitled.tamsk\"" "$work/out.txt"; then
  xdotool windowfocus "$dialog" key Escape 2>/dev/null || true
  fail "a click on the dialog's Save button saved nothing"
fi
[ -f "$work/cwd/untitled.tamsk" ] || fail "no file written"

for x in $(seq 600 20 800); do xdotool mousemove --window "$wid" "$x" 500; sleep 0.03; done
wait_for " INFO tamsk::app: Brush: Completed stroke with 3 points, saving undo state"
if grep -E ' (ERROR| WARN) ' "$work/out.txt"; then fail "warnings or errors"; fi
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
echo "ok"

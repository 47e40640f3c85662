#!/usr/bin/env bash
# Drawing on the real window: a mouse drag draws a stroke, Ctrl+Z and Ctrl+Shift+Z take it back
# and bring it again, and E then a drag across it cuts it in two; checked through the log lines.
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/../../scripts/e2e_display.sh"
start_focused_tamsk "$binary"

count() { grep -cF -- "$1" "$work/out.txt" || true; }

drag 440 400 840 400
wait_for " INFO tamsk::app: Brush: Started new stroke (width: 10.00, zoom: 1.00)"
wait_for " INFO tamsk::app: Brush: Completed stroke with 11 points, saving undo state"
wait_for " INFO tamsk::document_manager: Saved undo state: 1 layers, 0 total strokes, undo stack size: 1/50"

xdotool key ctrl+z
wait_for " INFO tamsk::document_manager: Undo performed"
xdotool key ctrl+shift+z
wait_for " INFO tamsk::document_manager: Redo performed"

xdotool key e
sleep 0.2
drag 640 340 640 460
wait_for " INFO tamsk::app: Erase: Click #1, saving undo state (undo stack size: 1)"
wait_for " INFO tamsk::app: Erase: Split stroke into 2 segments (original had 11 points)"
wait_for " INFO tamsk::app: Erase: Mouse released (session had 1 clicks total)"
[ "$(count 'Erase: Split stroke')" -eq 1 ] || fail "the drag cut more than once"
if grep -E ' (ERROR| WARN) ' "$work/out.txt"; then fail "warnings or errors"; fi
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
echo "ok"

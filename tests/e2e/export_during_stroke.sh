#!/usr/bin/env bash
# An image export taken while a stroke is still being drawn equals the window: the window's frames
# come from the kept picture of the finished strokes with the stroke in progress drawn over it,
# the export draws every stroke anew. Translucent strokes on two layers, so that order and every
# overlap show in the pixels.
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/../../scripts/e2e_display.sh"

mkdir -p "$work/docs"
doc="$work/docs/strokes.tamsk"
cat >"$doc" <<'JSON'
{
  "version": "2.0",
  "layers": [
    {
      "id": 0, "name": "Layer 1", "visible": true,
      "strokes": [
        {"color": [1.0, 0.0, 0.0, 0.4], "width": 30.0, "brush_type": "Circle",
         "points": [{"x": 460.0, "y": 320.0}, {"x": 700.0, "y": 480.0}, {"x": 840.0, "y": 330.0}]},
        {"color": [0.0, 0.6, 0.2, 0.6], "width": 20.0, "brush_type": "Square",
         "points": [{"x": 470.0, "y": 470.0}, {"x": 830.0, "y": 310.0}]}
      ]
    },
    {
      "id": 1, "name": "Layer 2", "visible": true,
      "strokes": [
        {"color": [0.1, 0.2, 0.9, 0.5], "width": 16.0, "brush_type": "Triangle",
         "points": [{"x": 500.0, "y": 400.0}, {"x": 640.0, "y": 360.0}, {"x": 780.0, "y": 420.0}]}
      ]
    }
  ]
}
JSON

start_focused_tamsk "$binary"
xdotool key ctrl+o
answer_dialog ctrl+l "$doc"
wait_for "INFO tamsk::file_manager: Loaded from: $doc"
wait_dialog_closed

# A drag across the strokes, held: its end (where the brush outline follows the pointer) lies
# outside the compared box.
press_at 450 380
for x in $(seq 480 40 880); do move_through "$x,$((380 + (x - 450) / 3))"; done
move_through 1000,600
sleep 0.5

png="$work/docs/canvas.png"
xdotool key ctrl+shift+e
answer_dialog ctrl+a "$png"
wait_for "Exported to: \"$png\""
wait_dialog_closed

# The box 440..860 x 300..500 of the canvas, clear of the GUI's windows, as 8-bit RGB text.
box() { convert "$1" -alpha off -crop 420x200+440+300 +repage -depth 8 rgb:- | md5sum; }
# The strokes, their overlaps and the one in progress: many colours, not the bare canvas.
[ "$(convert "$png" -alpha off -crop 420x200+440+300 +repage -format %k info:)" -ge 6 ] ||
  fail "the export does not show the strokes"
# Frames are slow under the validation layer: the window, once the frame after the dialog is in.
for attempt in $(seq 20); do
  import -window "$wid" "$work/window.png"
  [ "$(box "$work/window.png")" = "$(box "$png")" ] && break
  [ "$attempt" -lt 20 ] || fail "the window differs from the export taken while drawing ($(compare -metric AE \
    <(convert "$work/window.png" -alpha off -crop 420x200+440+300 +repage png:-) \
    <(convert "$png" -alpha off -crop 420x200+440+300 +repage png:-) null: 2>&1 || true) pixels)"
  sleep 0.3
done

xdotool mouseup 1
wait_for "Brush: Completed stroke"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
if grep -E ' ERROR ' "$work/out.txt"; then fail "errors in the log"; fi
echo "ok"

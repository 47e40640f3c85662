#!/usr/bin/env bash
# A translucent stroke drawn with a real drag is one even colour where it turns back on itself,
# in the window and in the exported PNG: its colour picked from a 40 % red dot of an opened
# document, then a hairpin dragged with the brush.
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/../../scripts/e2e_display.sh"

mkdir -p "$work/docs"
doc="$work/docs/dot.tamsk"
cat >"$doc" <<'JSON'
{
  "version": "2.0",
  "layers": [
    {
      "id": 0,
      "name": "Layer 1",
      "visible": true,
      "strokes": [
        {"color": [1.0, 0.0, 0.0, 0.4], "width": 10.0, "points": [{"x": 640.0, "y": 300.0}], "brush_type": "Circle"}
      ]
    }
  ]
}
JSON

# The validation layer's own information line shows that its synchronization checks are on.
start_focused_tamsk "$binary" TAMSK_LOG=info,gpu::hal=info
wait_for "Current Enables: VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION"

xdotool key ctrl+o
answer_dialog ctrl+l "$doc"
wait_for "INFO tamsk::file_manager: Loaded from: $doc"
wait_dialog_closed

# P picks the dot's colour, B takes the brush again.
xdotool key p
xdotool mousemove --window "$wid" 640 300 click 1
sleep 0.3
xdotool key b

# Right along y = 400, then back 4 pixels lower: the turn is far tighter than the 10-pixel width.
press_at 460 400
for x in $(seq 500 40 820); do move_through "$x,400"; done
for x in $(seq 780 -40 460); do move_through "$x,404"; done
release
wait_for "Brush: Completed stroke"
# The brush outline follows the pointer; the relative move refreshes the GUI's idea of where it is.
xdotool mousemove --window "$wid" 640 600 mousemove_relative 1 0

png="$work/docs/canvas.png"
xdotool key ctrl+shift+e
answer_dialog ctrl+a "$png"
wait_for "Exported to: \"$png\""
wait_dialog_closed

# once_in FILE: every pixel of the hairpin's box is the light canvas or 40 % red over it once: (249, 147, 147).
# Several layers of the same stroke would go towards (255, 0, 0).
once_in() {
  convert "$1" -crop 420x30+440+388 +repage -depth 8 txt:- | python3 -c '
import re, sys
inside = 0
for line in sys.stdin:
    m = re.search(r"^(\d+),(\d+): \((\d+),(\d+),(\d+)", line)
    if not m:
        continue
    x, y, r, g, b = map(int, m.groups())
    if (r, g, b) == (245, 245, 245):
        continue
    inside += 1
    if max(abs(r - 249), abs(g - 147), abs(b - 147)) > 1:
        sys.exit(f"pixel {x + 440},{y + 388} is ({r}, {g}, {b}), one blend is (249, 147, 147)")
if inside < 3000:
    sys.exit(f"only {inside} pixels of the stroke")
'
}
once_in "$png" || fail "the export does not show the stroke blended once"
# The window, once a frame has drawn it without the pointer's outline; frames are slow under the
# validation layer.
for attempt in $(seq 20); do
  import -window "$wid" "$work/window.png"
  once_in "$work/window.png" 2>/dev/null && break
  [ "$attempt" -lt 20 ] || { once_in "$work/window.png" || fail "the window does not show the stroke blended once"; }
  sleep 0.3
done

kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
if grep -E ' ERROR ' "$work/out.txt"; then fail "errors in the log"; fi
echo "ok"

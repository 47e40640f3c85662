#!/usr/bin/env bash
# A drawing saved through the real GTK save dialog, opened back through the open dialog, and the
# canvas exported as a PNG that shows what the window shows.
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/../../scripts/e2e_display.sh"

start_focused_tamsk "$binary"

# One brush stroke across the middle of the canvas.
press_at 500 340
move_through 540,360 580,360 620,360 660,360 700,360 740,360 780,360
release
sleep 0.5

# Ctrl+S on a drawing never saved: the save dialog; the typed path is used as it is.
mkdir -p "$work/docs"
doc="$work/docs/first drawing.tamsk"
xdotool key ctrl+s
answer_dialog ctrl+a "$doc"
wait_for "INFO tamsk::file_manager: Saved to: \"$doc\""
wait_dialog_closed
[ -f "$doc" ] || fail "no document at $doc"
python3 - "$doc" <<'PY' || fail "the saved document is not what was drawn: $(cat "$doc")"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["version"] == "2.0"
strokes = d["layers"][0]["strokes"]
assert len(strokes) == 1 and len(strokes[0]["points"]) > 2, strokes
PY
grep -qF "\"$doc\"" "$work/bin/recent_projects.toml" || fail "the saved path is not among the recent projects"

# It loads back through the open dialog.
xdotool key ctrl+o
answer_dialog ctrl+l "$doc"
wait_for "INFO tamsk::file_manager: Loaded from: $doc"
wait_dialog_closed

# Ctrl+Shift+E: the canvas as the window shows it, at the window's size in pixels.
png="$work/docs/canvas.png"
xdotool key ctrl+shift+e
answer_dialog ctrl+a "$png"
wait_for "Exported to: \"$png\""
wait_dialog_closed
wait_for_drawn_frame
[ "$(identify -format '%w %h' "$png")" = "1280 720" ] || fail "exported size $(identify -format '%w %h' "$png")"
import -window "$wid" "$work/window.png"
# Along the stroke and beside it, away from the GUI's windows, the file holds the window's pixels.
for p in 500,340 600,360 700,360 780,360 640,200 640,500 460,420; do
  rgb="%[fx:round(255*p{$p}.r)],%[fx:round(255*p{$p}.g)],%[fx:round(255*p{$p}.b)]"
  want=$(convert "$work/window.png" -format "$rgb" info:)
  got=$(convert "$png" -format "$rgb" info:)
  [ "$want" = "$got" ] || fail "pixel $p is $got in the export, $want in the window"
done

quit_with_escape
if grep -E ' ERROR ' "$work/out.txt"; then fail "errors in the log"; fi
echo "ok"

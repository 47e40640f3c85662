#!/usr/bin/env bash
# The Brush Settings row on the real window in the default layout: a press held on the width
# slider's middle sets the value there and the slider stays put; Escape with the colour picker
# open closes the picker and neither quits nor asks about unsaved changes.
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/../../scripts/e2e_display.sh"
start_focused_tamsk "$binary"

shot() { import -window "$wid" "$work/shot.png"; convert "$work/shot.png" "$work/shot.ppm"; }

# find WHAT: reads the last screenshot and prints what it finds, or nothing.
#   slider: "LEFT RIGHT Y", the filled part of the width slider (RetroTeal's accent) in the lowest rows
#   swatch: "X Y", the centre of the black colour swatch left of the slider
#   picker: "yes" when the picker's hue bar shows (fully saturated colours)
#   canvas X Y: "yes" when the pixel is the light canvas
find() {
  python3 - "$work/shot.ppm" "$@" <<'EOF'
import sys
data = open(sys.argv[1], 'rb').read()
parts = data.split(maxsplit=4)
w, h = int(parts[1]), int(parts[2])
px = parts[4]
def at(x, y):
    i = (y * w + x) * 3
    return tuple(px[i:i + 3])
what = sys.argv[2]
if what == 'slider':
    hits = [(x, y) for y in range(h - 150, h) for x in range(w) if at(x, y) == (185, 107, 99)]
    if hits:
        ys = sorted(y for _, y in hits)
        y = ys[len(ys) // 2]
        xs = [x for x, yy in hits if yy == y]
        print(min(xs), max(xs), y)
elif what == 'swatch':
    left, _, y = map(int, sys.argv[3:6])
    run = 0
    for x in range(left - 1, 0, -1):
        black = all(at(x, yy) == (0, 0, 0) for yy in range(y - 6, y + 7))
        run = run + 1 if black else 0
        if run >= 12:
            print(x + 6, y)
            break
elif what == 'picker':
    for y in range(0, h, 2):
        for x in range(0, w, 2):
            r, g, b = at(x, y)
            if max(r, g, b) >= 250 and min(r, g, b) <= 5 and (r, g, b) not in ((255, 255, 255),):
                print('yes')
                sys.exit()
elif what == 'canvas':
    x, y = int(sys.argv[3]), int(sys.argv[4])
    if all(abs(c - 245) <= 1 for c in at(x, y)):
        print('yes')
EOF
}

click_at() {
  xdotool mousemove --window "$wid" "$1" "$2" mousemove_relative 1 0 mousemove_relative -- -1 0
  sleep 0.3
  xdotool click 1
  sleep 0.3
}

shot
read -r left right y <<<"$(find slider)" || true
[ -n "${y:-}" ] || fail "no width slider in the screenshot"
# The track is 134 wide (a 150-point slider less 8 at each end) and starts where the fill starts.
middle=$((left + 67))
xdotool mousemove --window "$wid" "$middle" "$y" mousemove_relative 1 0 mousemove_relative -- -1 0
sleep 0.3
xdotool mousedown 1
sleep 1
shot
read -r held_left held_right _ <<<"$(find slider)"
xdotool mouseup 1
sleep 0.3
[ "$held_left" = "$left" ] || fail "the slider moved from $left to $held_left while the button was held"
# While held, the handle is drawn in the accent too: the fill ends at most 6 past the value.
[ $((held_right - middle)) -le 6 ] && [ $((middle - held_right)) -le 1 ] ||
  fail "the press at $middle set the value to $held_right (track from $left)"

# Escape with the picker open, first with nothing unsaved, then after a stroke.
escape_with_picker() {
  shot
  read -r sx sy <<<"$(find swatch "$left" "$right" "$y")" || true
  [ -n "${sy:-}" ] || fail "no colour swatch left of the slider"
  click_at "$sx" "$sy"
  shot
  [ "$(find picker)" = yes ] || fail "the swatch did not open the picker"
  xdotool key Escape
  sleep 0.5
  kill -0 "$app_pid" 2>/dev/null || fail "Escape with the picker open ended the program"
  shot
  [ -z "$(find picker)" ] || fail "Escape left the picker open"
  [ "$(find canvas 640 360)" = yes ] || fail "a dialog opened over the canvas"
}
escape_with_picker

press_at 300 200 gui
move_by 5 20 0
release
sleep 0.3
wait_for "Brush: Completed stroke"
escape_with_picker

# With no pop-up open, Escape is the Quit key: the unsaved stroke brings up the dialog.
xdotool key Escape
sleep 0.5
shot
[ -z "$(find canvas 640 360)" ] || fail "Escape without a pop-up did not ask about the unsaved stroke"
if grep -qF "Application quit requested" "$work/out.txt"; then fail "the program quit"; fi
echo "ok"

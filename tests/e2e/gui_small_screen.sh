#!/usr/bin/env bash
# The commonest laptop screen, 1366x768, at GUI scale 1.0: the Layers window's add and delete
# buttons show two different glyphs, so the user can tell them apart.
set -euo pipefail
binary=$(realpath "$1")
e2e_screen=1366x768x24
source "$(dirname "$0")/../../scripts/e2e_display.sh"
printf 'gui_scale = 1.0\ntheme = "RetroTeal"\nborder_style = "Chunky"\n' >"$work/bin/settings.toml"
start_tamsk "$binary"
wait_for_window
grep -q 'Resizing surface to: 1280x720' "$work/out.txt" || fail "the window is not 1280x720"

import -window "$wid" "$work/shot.ppm"
# The button row of the Layers window: four boxes of the buttons' light grey (230) side by side in
# the window's right part. Each button's glyph is what is not that grey inside its box.
PYTHONPATH="$(dirname "$0")" python3 - "$work/shot.ppm" <<'PY' || fail "the layer buttons do not show two different glyphs"
import sys
from screenshot_pixels import load
w, h, px = load(sys.argv[1])
grey = (230, 230, 230)
seen = set()
boxes = []
for y in range(30, h):
    for x in range(w // 2, w):
        if (x, y) in seen or px(x, y) != grey:
            continue
        stack, box = [(x, y)], [x, y, x, y]
        seen.add((x, y))
        while stack:
            cx, cy = stack.pop()
            box = [min(box[0], cx), min(box[1], cy), max(box[2], cx), max(box[3], cy)]
            for nx, ny in ((cx + 1, cy), (cx - 1, cy), (cx, cy + 1), (cx, cy - 1)):
                if w // 2 <= nx < w and 0 <= ny < h and (nx, ny) not in seen and px(nx, ny) == grey:
                    seen.add((nx, ny))
                    stack.append((nx, ny))
        if box[2] - box[0] >= 4 and box[3] - box[1] >= 4:
            boxes.append(box)
# The row: four boxes of one height on one line.
rows = {}
for b in boxes:
    rows.setdefault((b[1], b[3]), []).append(b)
row = max(rows.values(), key=len)
row.sort()
print("button boxes:", row)
assert len(row) == 4, row
def ink(b):
    return {(x - b[0], y - b[1]) for y in range(b[1], b[3] + 1) for x in range(b[0], b[2] + 1) if px(x, y) != grey}
add, delete = ink(row[2]), ink(row[3])
assert len(add) > 4 and len(delete) > 4, (len(add), len(delete))
# The same glyph in boxes a pixel apart in width sits a pixel apart: the best of small shifts.
differing = min(len(add ^ {(x + dx, y + dy) for x, y in delete}) for dx in range(-2, 3) for dy in range(-1, 2))
print("differing pixels:", differing)
assert differing > 4
PY
quit_with_escape
echo "ok"

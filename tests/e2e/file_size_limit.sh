#!/usr/bin/env bash
# Under a file-size limit (ulimit -f), a save that passes it fails with the system's text and the
# drawing stays open: the program is not ended by the signal the limit raises.
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/../../scripts/e2e_display.sh"

# A drawing that saves to several MiB, under a limit of 1 MiB per file.
mkdir -p "$work/docs"
big="$work/docs/big.tamsk"
python3 - "$big" <<'PY'
import json, sys
stroke = lambda i: {"color": [0.1, 0.2, 0.3, 1.0], "width": 3.0, "brush_type": "Circle",
                    "points": [{"x": float(i), "y": float(k)} for k in range(50)]}
layer = {"id": 0, "name": "Layer 1", "visible": True, "strokes": [stroke(i) for i in range(1500)]}
json.dump({"version": "2.0", "layers": [layer]}, open(sys.argv[1], "w"))
PY
before=$(md5sum < "$big")

start_focused_tamsk "$binary" bash -c 'ulimit -f 1024 && exec "$0"'

xdotool key ctrl+o
answer_dialog ctrl+l "$big"
wait_for "INFO tamsk::file_manager: Loaded from: $big"
wait_dialog_closed

# Over the open document (Ctrl+S), and as a new file (Ctrl+Shift+S).
xdotool key ctrl+s
wait_for "ERROR tamsk::file_manager: Failed to save file: Failed to write to file: File too large"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
copy="$work/docs/copy.tamsk"
xdotool key ctrl+shift+s
answer_dialog ctrl+a "$copy"
refused="ERROR tamsk::file_manager: Failed to save file: Failed to write to file: File too large"
for _ in $(seq 100); do
  [ "$(grep -cF "$refused" "$work/out.txt")" -ge 2 ] && break
  sleep 0.1
done
[ "$(grep -cF "$refused" "$work/out.txt")" -ge 2 ] || fail "the save as a new file was not refused"
wait_dialog_closed
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
[ "$(md5sum < "$big")" = "$before" ] || fail "the open document's file changed"
[ "$(ls -A "$work/docs")" = "big.tamsk" ] || fail "files left beside it: $(ls -A "$work/docs")"

# The drawing is still open and the program ends normally.
quit_with_escape
echo "ok"

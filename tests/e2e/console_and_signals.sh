#!/usr/bin/env bash
# The real program where a desktop's pipes and signals meet it: its console on a pipe whose
# reader has gone (`tamsk | head`), then a hang-up (the terminal closed) with an unsaved stroke.
# Neither ends the run: the strokes go on and are logged to the file, and the hang-up asks about
# the unsaved stroke, which can then be saved.
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/../../scripts/e2e_display.sh"

stroke() {
  press_at "$1" "$2" gui
  move_by 4 15 5
  release
  sleep 0.1
}
completed() { grep -c "Brush: Completed stroke" "$work/out.txt" || true; }
shot() { import -window "$wid" "$work/shot.png"; }
clear_canvas_at() {
  case "$(convert "$work/shot.png" -format "%[pixel:p{$1}]" info:)" in "gray(245)"|"srgb(245,245,245)") ;; *) return 1 ;; esac
}

# The console goes to a pipe whose one reader takes the first line and goes. The helpers read the
# day's log file, which goes on.
cp "$binary" "$work/bin/tamsk"
mkfifo "$work/console"
ln -s "$work/home/.tamsk/logs/tamsk.log.$(date -u +%F)" "$work/out.txt"
(cd "$work/cwd" && exec env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" HOME="$work/home" NO_COLOR=1 \
  XDG_RUNTIME_DIR="$work/runtime" GSETTINGS_BACKEND=memory https_proxy=http://127.0.0.1:9 \
  TAMSK_GPU_VALIDATION=1 "$work/bin/tamsk" >"$work/console" 2>"$work/err.txt") &
app_pid=$!
head -n 1 <"$work/console" >/dev/null
wait_for_window
xdotool windowfocus --sync "$wid"
for i in $(seq 10); do stroke $((200 + 20 * i)) $((150 + 30 * i)); done
for _ in $(seq 50); do [ "$(completed)" -ge 10 ] && break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null || fail "the program ended while its console was gone (status $(wait "$app_pid"; echo $?))"
[ "$(completed)" -eq 10 ] || fail "$(completed) of 10 strokes logged"
# Ctrl+C on the terminal: the close request asks about the strokes; one more stroke after it.
kill -INT "$app_pid"
sleep 0.5
stroke 900 500
for _ in $(seq 50); do [ "$(completed)" -ge 11 ] && break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null || fail "the program ended after Ctrl+C with its console gone"
[ "$(completed)" -eq 11 ] || fail "the stroke after Ctrl+C was not logged"
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""

# A hang-up with one unsaved stroke: the program stays, asks, and the stroke can be saved.
rm "$work/out.txt" "$work/home/.tamsk/logs/"*
start_focused_tamsk "$binary"
stroke 300 300
wait_for "Brush: Completed stroke"
shot
clear_canvas_at 640,360 || fail "the canvas centre is not clear before the hang-up"
kill -HUP "$app_pid"
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "the hang-up ended the program with an unsaved stroke"
shot
! clear_canvas_at 640,360 || fail "the hang-up did not ask about the unsaved stroke"
if grep -qF "Application quit requested" "$work/out.txt"; then fail "the program quit"; fi
doc="$work/kept.tamsk"
xdotool key ctrl+s
answer_dialog ctrl+a "$doc"
wait_for "Saved to: \"$doc\""
python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); assert len(d["layers"][0]["strokes"]) == 1' "$doc" ||
  fail "the saved document does not hold the stroke"
echo "ok"

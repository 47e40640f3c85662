#!/usr/bin/env bash
# The GUI on the real window: the title bar and menu bar in the theme's colours over the canvas,
# the title as the handle that moves the borderless window, and the close button ending the run.
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/../../scripts/e2e_display.sh"
printf 'gui_scale = 1.0\ntheme = "DarkMode"\nborder_style = "Chunky"\n' >"$work/bin/settings.toml"
start_tamsk "$binary"

wait_for_window

pixel() { convert "$work/shot.png" -format "%[pixel:p{$1}]" info:; }
expect_pixel() {
  local at=$1; shift
  local colour
  colour=$(pixel "$at")
  for want in "$@"; do [ "$colour" = "$want" ] && return 0; done
  fail "pixel $at is $colour, expected $*"
}
import -window "$wid" "$work/shot.png"
expect_pixel 640,8 "srgb(45,45,48)"            # title bar: DarkMode's fill
expect_pixel 640,40 "srgb(45,45,48)"           # menu bar
expect_pixel 640,400 "srgb(38,38,41)" "srgb(38,38,40)"  # the dark canvas
expect_pixel 1249,16 "srgb(255,255,255)"       # the close cross, white on DarkMode

# Dragging the title moves the window; the pointer's absolute moves need a relative nudge for SDL.
position() { xwininfo -id "$wid" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x "," y }'; }
before=$(position)
press_at 40 16 gui
move_by 10 10 6
release
sleep 0.5
after=$(position)
[ "$before" != "$after" ] || fail "the window did not move: $before"
IFS=, read -r bx by <<<"$before"
IFS=, read -r ax ay <<<"$after"
[ $((ax - bx)) -ge 80 ] && [ $((ay - by)) -ge 40 ] || fail "the window moved from $before to $after"

# The close button, without unsaved changes, ends the run.
xdotool mousemove --window "$wid" 1249 16 mousemove_relative 1 0
sleep 0.3
xdotool click 1
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then fail "still running after the close button"; fi
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" = 0 ] || fail "exit status $status"
grep -q ' INFO tamsk: Application quit requested' "$work/out.txt" || fail "no quit line"

#!/usr/bin/env bash
# A maximised window dragged by its title under a window manager: the drag goes to the window
# manager, which restores the window and moves it with the pointer. The press is over for the
# program afterwards: a double click on the title maximises the window again.
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/../../scripts/e2e_display.sh"
start_tamsk_under_window_manager "$binary"

geometry() { xwininfo -id "$wid" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
  /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x "," y "," w "," h }'; }
# wait_geometry TEST: the geometry passes the awk test within five seconds.
wait_geometry() {
  for _ in $(seq 50); do geometry | awk -F, "{ exit !($1) }" && return 0; sleep 0.1; done
  fail "window geometry $(geometry), expected $1"
}
double_click_title() {
  xdotool mousemove --window "$wid" 40 16 mousemove_relative 1 0
  sleep 0.3
  xdotool click --repeat 2 --delay 80 1
}

double_click_title
wait_geometry '$1 == 0 && $2 == 0 && $3 == 1920 && $4 == 1080'

press_at 40 16 gui
move_by 20 10 8
release
wait_geometry '$3 < 1920 && $4 < 1080 && $2 > 0'

sleep 0.5
double_click_title
wait_geometry '$1 == 0 && $2 == 0 && $3 == 1920 && $4 == 1080'
quit_with_escape
echo "ok"

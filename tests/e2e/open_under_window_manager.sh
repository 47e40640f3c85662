#!/usr/bin/env bash
# File → Open under a window manager, typed as quickly as a user who knows the path: the window
# manager gives the new dialog the focus, Ctrl+L shows the location entry and the path follows at
# once. Every key reaches the entry (the document loads) and GTK has nothing to complain about,
# neither in the log, where its records go, nor on standard error.
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/../../scripts/e2e_display.sh"
command -v openbox >/dev/null || fail "openbox is not installed (scripts/setup.sh installs it)"
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
trap 'kill "$wm_pid" 2>/dev/null || true; e2e_cleanup' EXIT
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

mkdir -p "$work/docs"
for name in first second; do
  printf '{"version":"2.0","layers":[{"id":0,"name":"Layer 1","visible":true,"strokes":[]}]}' >"$work/docs/$name.tamsk"
done
start_tamsk "$binary"
wait_for_window

for name in first second; do
  xdotool windowactivate --sync "$wid"
  xdotool key ctrl+o
  dialog=""
  for _ in $(seq 100); do
    dialog=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$wid" | head -1 || true)
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "no file dialog"
  # The window manager, not the test, moves the focus to the dialog.
  for _ in $(seq 50); do [ "$(xdotool getwindowfocus)" = "$dialog" ] && break; sleep 0.1; done
  sleep 0.5
  xdotool key ctrl+l type --delay 2 "$work/docs/$name.tamsk"
  sleep 1
  xdotool key Return
  wait_for "INFO tamsk::file_manager: Loaded from: $work/docs/$name.tamsk"
  for _ in $(seq 50); do xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -qvx "$wid" || break; sleep 0.1; done
done

if grep -E ' (ERROR| WARN) gtk: ' "$work/out.txt"; then fail "GTK complained"; fi
if grep -E 'Gtk-|GLib-' "$work/err.txt"; then fail "GTK wrote to standard error"; fi
echo "ok"

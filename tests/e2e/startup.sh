#!/usr/bin/env bash
# Start-up and quit of the real program on a virtual display: the log lines in order, a
# borderless 1280x720 window showing the canvas background around the GUI, the default key bindings written
# beside the executable, and Escape ending the run with status 0 and nothing on standard error.
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/../../scripts/e2e_display.sh"
# Without a window manager the decorations atom does not exist and SDL would not say whether it
# wants a frame; making the atom lets the window state it.
xprop -root -f _MOTIF_WM_HINTS 32c -set _MOTIF_WM_HINTS 0
icon="$(dirname "$binary")/tamskicon.ico"
[ -f "$icon" ] && cp "$icon" "$work/bin/"
# No runtime folder: nothing may go looking for a Wayland display that no one named.
start_tamsk "$binary" XDG_RUNTIME_DIR=

wait_for_window

expected=(
  " INFO tamsk: Logging initialized. Logs will be saved to: $work/home/.tamsk/logs"
  " INFO tamsk: Tamsk application starting..."
  " INFO tamsk: Window created successfully"
  " INFO tamsk: Initial window size: 1280x720"
  " INFO tamsk::app: Initializing TamskApp..."
  " INFO tamsk::app: Window size: 1280x720"
  " INFO tamsk::app: Creating surface"
  " INFO tamsk::app: Requesting adapter"
  " INFO tamsk::app: Adapter found: AdapterInfo { name: "
  " INFO tamsk::app: Requesting device and queue"
  " INFO tamsk::app: Surface capabilities - formats: ["
  " INFO tamsk::app: Configuring surface with size: 1280x720"
  " INFO tamsk::app: Display density factor: 0.75 (logical width: 1920, scale_factor: 1.0)"
  " INFO tamsk: Application state initialized successfully"
  " INFO tamsk::app: Resizing surface to: 1280x720"
)
check_in_order "$work/out.txt" "${expected[@]}"
if grep -E ' (ERROR| WARN) ' "$work/out.txt"; then fail "warnings or errors during start-up"; fi

# The window: 1280x720, no decorations, the canvas cleared to the default theme's 0.96 grey.
geometry=$(xwininfo -id "$wid")
grep -q 'Width: 1280' <<<"$geometry" || fail "window width: $geometry"
grep -q 'Height: 720' <<<"$geometry" || fail "window height: $geometry"
xprop -id "$wid" _MOTIF_WM_HINTS | grep -q '= 0x2, 0x0, 0x0' || fail "window has decorations: $(xprop -id "$wid" _MOTIF_WM_HINTS)"
import -window "$wid" "$work/shot.png"
for p in 640,400 20,700 1260,600 1270,710; do
  colour=$(convert "$work/shot.png" -format "%[pixel:p{$p}]" info:)
  case "$colour" in
    "gray(245)"|"srgb(245,245,245)") ;;
    *) fail "pixel $p is $colour, not the canvas background" ;;
  esac
done

if [ -f "$icon" ]; then
  xprop -id "$wid" -f _NET_WM_ICON 32c _NET_WM_ICON | grep -qE '= [1-9][0-9]*, [1-9][0-9]*, ' || fail "the window has no icon"
fi

# The surface follows a resize; frames go on at the new size.
xdotool windowsize "$wid" 1000 700
for _ in $(seq 50); do grep -q 'Resizing surface to: 1000x700' "$work/out.txt" && break; sleep 0.1; done
grep -q ' INFO tamsk::app: Resizing surface to: 1000x700' "$work/out.txt" || fail "no resize to 1000x700"
sleep 0.5
import -window "$wid" "$work/resized.png"
[ "$(identify -format '%wx%h' "$work/resized.png")" = 1000x700 ] || fail "resized window is $(identify -format '%wx%h' "$work/resized.png")"
for p in 500,350 990,690; do
  colour=$(convert "$work/resized.png" -format "%[pixel:p{$p}]" info:)
  case "$colour" in
    "gray(245)"|"srgb(245,245,245)") ;;
    *) fail "after the resize pixel $p is $colour" ;;
  esac
done

[ -f "$work/bin/keybindings.toml" ] || fail "keybindings.toml not written beside the executable"
grep -q '^Quit = "Escape"$' "$work/bin/keybindings.toml" || fail "keybindings.toml lacks the defaults"

xdotool windowfocus --sync "$wid"
xdotool key Escape
status=0
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then fail "still running after Escape"; fi
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
check_in_order "$work/out.txt" " INFO tamsk: Application quit requested" " INFO tamsk: Application exited successfully"
[ ! -s "$work/err.txt" ] || fail "standard error: $(cat "$work/err.txt")"

# The file gets the same lines as the console.
log_file=$(ls "$work/home/.tamsk/logs"/tamsk.log.*)
check_in_order "$log_file" "${expected[@]}" " INFO tamsk: Application exited successfully"
echo "ok"

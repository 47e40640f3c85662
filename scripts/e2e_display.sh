# Sourced by the end-to-end tests: a private virtual display and a clean place to run the program.
# Sets DISPLAY, work (a temporary folder removed at exit) and the helpers fail, start_tamsk and
# the waits below.
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
# The program runs with the Vulkan validation layer and its synchronization checks; any warning or
# error of the GPU layer, the driver or the validation layer fails the test. Scripts that break
# the driver on purpose set allow_gpu_messages=1.
allow_gpu_messages=${allow_gpu_messages:-0}
gpu_messages_seen=0
check_gpu_messages() {
  [ "$allow_gpu_messages" = 1 ] || [ ! -f "$work/out.txt" ] && return 0
  if grep -E '(ERROR| WARN) gpu::' "$work/out.txt" >&2; then gpu_messages_seen=1; fi
}
e2e_cleanup() {
  local status=$?
  # Checked before the display goes, which takes the program's surface along with it.
  check_gpu_messages
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  if [ "$gpu_messages_seen" = 1 ]; then echo "FAIL: the GPU layer or the validation layer reported the lines above" >&2; status=1; fi
  rm -rf "$work"
  exit "$status"
}
trap e2e_cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$work/out.txt" ] && sed 's/^/  | /' "$work/out.txt" >&2; exit 1; }

# Xvfb picks a free display number itself and writes it once it listens, so tests running side by
# side never share one. -noreset keeps atoms made before the program starts. -r: on a loaded
# machine xdotool's release can come later than the repeat delay, and a repeated key typed a path
# with a letter twice. A test sets e2e_screen for another screen than 1920x1080.
Xvfb -displayfd 3 -screen 0 "${e2e_screen:-1920x1080x24}" -nolisten tcp -noreset -r 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not report a display"
export DISPLAY=":$(head -n 1 "$work/display")"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"

mkdir -p "$work/home" "$work/bin" "$work/cwd" "$work/runtime"
chmod 700 "$work/runtime"

# start_tamsk BINARY [VAR=value...]: a copy of the binary in its own folder, a temporary HOME,
# output in $work/out.txt and $work/err.txt; sets app_pid. The start-up update check goes to a
# proxy that refuses at once, so the tests never reach out to the network.
start_tamsk() {
  local binary=$1; shift
  check_gpu_messages
  cp "$binary" "$work/bin/tamsk"
  (cd "$work/cwd" && exec env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" HOME="$work/home" NO_COLOR=1 \
    XDG_RUNTIME_DIR="$work/runtime" GSETTINGS_BACKEND=memory https_proxy=http://127.0.0.1:9 \
    TAMSK_GPU_VALIDATION=1 \
    "$@" "$work/bin/tamsk" >"$work/out.txt" 2>"$work/err.txt") &
  app_pid=$!
}

# start_focused_tamsk BINARY [VAR=value...]: start_tamsk, then waits for the window's first drawn
# frame and gives it the keyboard.
start_focused_tamsk() {
  start_tamsk "$@"
  wait_for_window
  xdotool windowfocus --sync "$wid"
}

# wait_for TEXT: a log line holding the text appears within 10 s.
wait_for() {
  for _ in $(seq 100); do grep -qF -- "$1" "$work/out.txt" && return 0; sleep 0.1; done
  fail "missing: $1"
}

# wait_for_window: sets wid once the window exists and shows a drawn frame. A loaded machine
# can take long to start the software renderer, hence the generous limit.
wait_for_window() {
  wid=$(timeout 60 xdotool search --sync --name '^Tamsk - Vector Brush App$' | head -1) || fail "no window"
  for _ in $(seq 100); do grep -q 'Resizing surface to' "$work/out.txt" && break; sleep 0.1; done
  wait_for_drawn_frame
}

# wait_for_drawn_frame [X,Y]: polls screenshots of the window for up to 30 s until the pixel
# (the canvas by default) is no longer the unpainted black and two screenshots in a row match,
# so what the first frames add (pop-ups sized on their second frame) is there too.
wait_for_drawn_frame() {
  local at=${1:-640,400} colour="" until=$((SECONDS + 30))
  rm -f "$work/frame_last.ppm"
  while [ "$SECONDS" -lt "$until" ]; do
    if import -window "$wid" "$work/frame.ppm" 2>/dev/null; then
      colour=$(convert "$work/frame.ppm" -format "%[pixel:p{$at}]" info:)
      case "$colour" in
        "gray(0)"|"srgb(0,0,0)"|"black") rm -f "$work/frame_last.ppm" ;;
        *) cmp -s "$work/frame.ppm" "$work/frame_last.ppm" && return 0
           mv "$work/frame.ppm" "$work/frame_last.ppm" ;;
      esac
    fi
    sleep 0.2
  done
  # For a rare failure: whether the program still runs, and whether a dialog of its own is open.
  local running=no others
  kill -0 "$app_pid" 2>/dev/null && running=yes
  others=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$wid" | tr '\n' ' ' || true)
  fail "no settled, drawn frame in the window within 30 s (pixel $at is ${colour:-unreadable}; program running: $running; its other visible windows: ${others:-none})"
}

# check_in_order FILE TEXT...: each text appears on a later line than the one before.
check_in_order() {
  local file=$1; shift
  local line=0
  for text in "$@"; do
    local found
    found=$(grep -nF -- "$text" "$file" | awk -F: -v after="$line" '$1 > after { print $1; exit }' || true)
    [ -n "$found" ] || fail "missing or out of order: $text"
    line=$found
  done
}

# The program's other visible window: the file dialog it has opened. Keys sent before GTK has
# realised the dialog's widgets are lost, hence the pause.
wait_for_dialog() {
  for _ in $(seq 100); do
    for w in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
      [ "$w" != "$wid" ] && { sleep 0.5; echo "$w"; return 0; }
    done
    sleep 0.1
  done
  fail "no file dialog"
}
wait_dialog_closed() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -qvx "$wid" || break
    sleep 0.1
  done
  sleep 0.5  # a few frames
  xdotool windowfocus --sync "$wid"
}
# Types a path into the dialog the shortcut opens and accepts it. The location entry completes
# the path after the typing and can swallow an early Return.
answer_dialog() {
  local select=$1 path=$2 dialog
  dialog=$(wait_for_dialog)
  xdotool windowfocus --sync "$dialog"
  xdotool key "$select"
  xdotool type --delay 5 "$path"
  sleep 1
  xdotool key Return
}

# Left-button drags in window coordinates, on the canvas and on the GUI alike. Each move is a
# motion event of its own, 50 ms after the last, so that every point reaches the program.
# press_at X Y [gui]: the pointer to X,Y, a moment for a frame to see it there, the button down.
# With gui, a relative move first brings the GUI's idea of the pointer up to date (an absolute
# move alone leaves it behind); the press then lands at X+1,Y.
press_at() {
  xdotool mousemove --window "$wid" "$1" "$2"
  if [ "${3:-}" = gui ]; then xdotool mousemove_relative 1 0; fi
  sleep 0.3
  xdotool mousedown 1
}
# move_through X,Y...: one absolute move to each point in turn.
move_through() {
  local point
  for point in "$@"; do
    xdotool mousemove --window "$wid" "${point%,*}" "${point#*,}"
    sleep 0.05
  done
}
# move_by N DX DY: N relative moves of DX,DY.
move_by() {
  local i
  for ((i = 0; i < $1; i++)); do
    xdotool mousemove_relative -- "$2" "$3"
    sleep 0.05
  done
}
release() { xdotool mouseup 1; }
# drag X0 Y0 X1 Y1 [STEPS]: pressed at X0,Y0, STEPS even moves to X1,Y1 (ten by default), released.
drag() {
  local x0=$1 y0=$2 x1=$3 y1=$4 steps=${5:-10} i
  press_at "$x0" "$y0"
  for ((i = 1; i <= steps; i++)); do
    move_through "$((x0 + (x1 - x0) * i / steps)),$((y0 + (y1 - y0) * i / steps))"
  done
  release
  sleep 0.2
}

# quit_with_escape: Escape ends the program within ten seconds, with status 0.
quit_with_escape() {
  xdotool key Escape
  local status=0
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app_pid" 2>/dev/null; then fail "still running after Escape"; fi
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "exit status $status"
}

# start_window_manager [OPENBOX_ARGS...]: openbox on the display, ended with the rest at exit;
# returns once it has announced itself on the root window.
start_window_manager() {
  command -v openbox >/dev/null || fail "openbox is not installed (scripts/setup.sh installs it)"
  openbox --sm-disable "$@" >/dev/null 2>&1 &
  wm_pid=$!
  trap 'kill "$wm_pid" 2>/dev/null || true; e2e_cleanup' EXIT
  for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
}

# start_tamsk_under_window_manager BINARY [VAR=value...]: openbox, then the program, its first
# drawn frame, and the window activated as a user's click would.
start_tamsk_under_window_manager() {
  start_window_manager
  start_tamsk "$@"
  wait_for_window
  xdotool windowactivate --sync "$wid"
}

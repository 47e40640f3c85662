#!/usr/bin/env bash
# Files the program reads at start that a user's desktop may hold in odd forms: the window icon
# as a pipe or as a link to /dev/zero (the window appears all the same, without the icon and
# without reading the device), and the three configuration files saved with a byte-order mark
# (read as written, and left as they are).
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/../../scripts/e2e_display.sh"

peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$app_pid/status"; }
end_run() {
  kill -KILL "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}

# A pipe: opening it for reading would wait for a writer that never comes.
mkfifo "$work/cwd/tamskicon.ico"
start_tamsk "$binary"
wait_for_window
end_run
rm "$work/cwd/tamskicon.ico"

# /dev/zero never ends: reading it filled memory until the program was killed.
ln -s /dev/zero "$work/cwd/tamskicon.ico"
start_tamsk "$binary"
wait_for_window
[ "$(peak_kib)" -lt 1048576 ] || fail "the program held $(peak_kib) KiB at once"
end_run
rm "$work/cwd/tamskicon.ico"

# Each configuration file begins with a byte-order mark, as some editors save them.
bom=$'\xEF\xBB\xBF'
printf '%sgui_scale = 1.0\ntheme = "DarkMode"\nborder_style = "Refined"\n' "$bom" >"$work/bin/settings.toml"
printf '%sQuit = "Q"\nSaveDocument = "Ctrl+S"\n' "$bom" >"$work/bin/keybindings.toml"
printf '%sprojects = ["%s"]\n' "$bom" "$work/docs/a.tamsk" >"$work/bin/recent_projects.toml"
(cd "$work/bin" && md5sum settings.toml keybindings.toml recent_projects.toml) >"$work/sums"
start_focused_tamsk "$binary"
[ ! -s "$work/err.txt" ] || fail "standard error: $(cat "$work/err.txt")"
import -window "$wid" "$work/shot.png"
case "$(convert "$work/shot.png" -format "%[pixel:p{640,400}]" info:)" in
  "gray(245)"|"srgb(245,245,245)") fail "the canvas has the default theme's background, not DarkMode's" ;;
esac
# Escape quits by default; the file binds Quit to Q instead.
xdotool key Escape
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "Escape ended the run: the key bindings were not read"
xdotool key q
status=0
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "Q, bound to Quit in the file, did not end the run"
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
(cd "$work/bin" && md5sum -c --quiet "$work/sums") || fail "a configuration file was rewritten"
echo "ok"

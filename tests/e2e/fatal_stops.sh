#!/usr/bin/env bash
# Fatal stops on a display: without any Vulkan driver the window cannot be made; with a driver
# but no device the application state cannot be built. Each logs its ERROR line, prints the
# message on standard error, ends with a failure status and never logs a normal exit.
set -euo pipefail
binary=$(realpath "$1")
allow_gpu_messages=1  # no driver, or one for absent hardware: the loader says so
source "$(dirname "$0")/../../scripts/e2e_display.sh"

# run_to_end VAR=value...: starts the program and waits for it; sets status.
run_to_end() {
  start_tamsk "$binary" "$@"
  timeout 30 tail --pid="$app_pid" -f /dev/null || fail "still running"
  status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -ne 0 ] || fail "exit status 0"
  if grep -q 'Application exited successfully' "$work/out.txt"; then fail "logged a normal exit"; fi
}

# expect_stop LOGGED PRINTED: the ERROR line "LOGGED{cause}" and "PRINTED{cause}" on standard error.
expect_stop() {
  local cause
  cause=$(sed -n "s/.*ERROR tamsk: $1//p" "$work/out.txt")
  [ -n "$cause" ] || fail "no ERROR line '$1'"
  grep -qxF "$2$cause" "$work/err.txt" || fail "standard error: $(cat "$work/err.txt")"
}

run_to_end VK_ICD_FILENAMES="$work/none.json"
expect_stop "Failed to create window: " "Failed to create window: "

# A driver for hardware this machine does not have: an instance, but no adapter.
intel=/usr/share/vulkan/icd.d/intel_icd.x86_64.json
if [ -f "$intel" ]; then
  run_to_end VK_ICD_FILENAMES="$intel"
  if ! grep -q 'Adapter found' "$work/out.txt"; then
    check_in_order "$work/out.txt" " INFO tamsk: Window created successfully" " INFO tamsk::app: Requesting adapter" \
      "ERROR tamsk::app: Failed to find an appropriate adapter"
    expect_stop "Failed to initialize application state: " "Failed to initialize application: "
  fi
fi
echo "ok"

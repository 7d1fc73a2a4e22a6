#!/usr/bin/env bash
# The launcher's modes and their full exit codes, and "--native" opening the native Task Manager.
set -euo pipefail
launcher=$(winepath -w "$KAVRI_BIN/kavri-taskmgr-launcher.exe")
run() {
  printf '$ kavri-taskmgr-launcher'
  for a in "$@"; do printf ' %q' "$a"; done
  printf '\n  '
  wine "$KAVRI_BIN/kavri-start-timer.exe" run "$launcher" "$@"
}

echo "--- accepted modes"
run --probe-child
run --probe-redirect 'C:\Windows\system32\taskmgr.exe' /7
echo
echo "--- modes handed on: the Task Manager entry, the window probe, the administrator start-up"
run --task-manager 'C:\Windows\system32\taskmgr.exe' /7
run --probe-ui kavri-taskmgr-ui-0123abcd-ABCD-ef01-2345-6789abcdef01.exe S-1-5-21-1-2-3-1001
run --kavri-launch
echo
echo "--- arguments that are not accepted end with 87, without a box or a log line"
run
run --NATIVE
run --native extra
run --probe-child extra
run --native=1
run --probe-ui kavri-taskmgr-ui-0123abcd-ABCD-ef01-2345-6789abcdef0.exe S-1-5-21-1-2-3-1001
run --probe-ui kavri-taskmgr-ui-0123abcd-ABCD-ef01-2345-6789abcdef01.EXE S-1-5-21-1-2-3-1001
run --probe-ui kavri-taskmgr-ui-0123abcd-ABCD-ef01-2345-6789abcdef01.exe

echo
echo "--- \"--native\": Windows Task Manager of the system folder, started past the IFEO redirect"
echo "(Wine's trace of the process start: the quoted path alone as the command line. Wine's own"
echo " taskmgr.exe ends at once without a display.)"
run --native
WINEDEBUG=+process wine "$KAVRI_BIN/kavri-taskmgr-launcher.exe" --native 2>&1 |
  grep -E 'CreateProcessInternalW (app|started)' | sed 's/^[0-9a-f]*:trace:process:/  /' || true

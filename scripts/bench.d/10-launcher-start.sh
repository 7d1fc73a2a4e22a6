#!/usr/bin/env bash
# Start-up cost of the launcher: "--probe-child" (dispatch and exit, the launcher's bare start)
# against a program of the same build that does nothing, started alternately from inside Wine.
# Goal: a median ratio of at most 1.05.
set -euo pipefail
count=${KAVRI_BENCH_STARTS:-200}
launcher=$(winepath -w "$KAVRI_BIN/kavri-taskmgr-launcher.exe")
bare=$(winepath -w "$KAVRI_BIN/kavri-bench-bare.exe")
echo "launcher: $launcher"
echo "bare:     $bare"
wine "$KAVRI_BIN/kavri-start-timer.exe" bench "$count" "$launcher" "$bare"

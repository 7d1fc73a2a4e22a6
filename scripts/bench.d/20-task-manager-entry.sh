#!/usr/bin/env bash
# The whole "--task-manager" road (test build, limited token) into a stand-in window that answers
# at once, against that stand-in started directly by a partner that only runs the handshake.
set -euo pipefail
echo "The launcher's waits on this road are the wait for \"ready\" (on the event, the window"
echo "checked between waits of at most 25 ms) and the wait for \"done\"; the overhead is what the"
echo "launcher adds around the window's own answer: its own start, the checks of the privileged"
echo "folder, the recovery record and the window copy, the events and the start for the user."
wine "$KAVRI_BIN/kavri-entry-stage.exe" bench "${KAVRI_BENCH_RUNS:-25}"

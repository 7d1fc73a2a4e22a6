#!/bin/sh
# Runs a test program under Wine on the session's display, in a process tree where taskmgr.exe
# cannot start: Wine takes WINEDLLOVERRIDES from the Unix environment only (a Windows environment
# block does not carry it), and its own taskmgr.exe is a builtin that "=n" refuses. The shared
# prefix's taskmgr.exe stays as it is for every other test.
# Wine writes a program's traces to its Unix standard error, which every program it starts
# inherits whatever handles it is given; here that is a file of this run's own in the prefix, which
# the test reads (KAVRI_TRACE_FILE, its Windows path) and which is copied to standard error after.
if [ -n "$KAVRI_TEST_DISPLAY" ]; then
  DISPLAY=$KAVRI_TEST_DISPLAY
  export DISPLAY
fi
WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}taskmgr.exe=n"
export WINEDLLOVERRIDES
trace=$(mktemp "$WINEPREFIX/drive_c/kavri-trace-XXXXXXXX") || exit 1
KAVRI_TRACE_FILE="C:\\$(basename "$trace")"
export KAVRI_TRACE_FILE
wine "$@" 2>"$trace"
rc=$?
cat "$trace" >&2
rm -f "$trace"
exit $rc

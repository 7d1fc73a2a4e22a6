#!/bin/sh
# Runs a test program on the session's test display with its Unix standard error, which every
# program it starts inherits, in a fresh file named to it in KAVRI_TRACE_FILE. Wine writes a
# program's WINEDEBUG trace to that Unix standard error, never to the Windows standard handles the
# program was given: so a test reads the trace of a program that it starts. Afterwards everything
# in the file but the trace of the programs it started (lines that begin with their process and
# thread ids, WINEDEBUG=+pid) goes on to the standard error.
if [ -n "${KAVRI_TEST_DISPLAY:-}" ]; then
  DISPLAY=$KAVRI_TEST_DISPLAY
  export DISPLAY
fi
trace=$(mktemp "${TMPDIR:-/tmp}/kavri-trace.XXXXXX") || exit 1
trap 'rm -f "$trace"' EXIT
KAVRI_TRACE_FILE=$trace
export KAVRI_TRACE_FILE
"$@" 2>"$trace"
rc=$?
grep -v -E '^[0-9a-f]{4,}:[0-9a-f]{4,}:' "$trace" >&2
exit $rc

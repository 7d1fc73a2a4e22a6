#!/bin/sh
# with-trace-file.sh [--display] [--no-native-taskmgr] command...
# Runs a test program with its Unix standard error, which every program it starts inherits, in a
# fresh file named to it in KAVRI_TRACE_FILE (a Unix path; see tests/support/trace.h). Wine writes
# a program's WINEDEBUG trace to that Unix standard error, never to the Windows standard handles
# the program was given: so a test reads the trace of the programs that it starts. Afterwards the
# file goes on to the standard error, but for the lines that begin with a process and a thread id
# (WINEDEBUG=+pid): a test asks for those with a whole relay trace, far too long to keep.
#   --display            on the session's test display (see with-display.sh). Without it there is
#                        no display, and every message box of the run returns at once.
#   --no-native-taskmgr  taskmgr.exe cannot start in the run's process tree: Wine takes
#                        WINEDLLOVERRIDES from the Unix environment only (a Windows environment
#                        block does not carry it), and its own taskmgr.exe is a builtin that "=n"
#                        refuses. The prefix's taskmgr.exe stays as it is for every other test.
display=
while :; do
  case "${1-}" in
    --display) display=1 ;;
    --no-native-taskmgr)
      WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}taskmgr.exe=n"
      export WINEDLLOVERRIDES ;;
    *) break ;;
  esac
  shift
done
if [ -n "$display" ]; then
  set -- "$(dirname "$0")/with-display.sh" "$@"
else
  unset DISPLAY
fi
trace=$(mktemp "${TMPDIR:-/tmp}/kavri-trace.XXXXXX") || exit 1
trap 'rm -f "$trace"' EXIT
KAVRI_TRACE_FILE=$trace
export KAVRI_TRACE_FILE
"$@" 2>"$trace"
rc=$?
grep -v -E '^[0-9a-f]{4,}:[0-9a-f]{4,}:' "$trace" >&2
exit $rc

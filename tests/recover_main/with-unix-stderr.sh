#!/bin/sh
# Runs a test program under Wine with its Unix standard error in a file of its own beside the
# program, named in KAVRI_UNIX_STDERR, so that a test can read the debug trace of the programs it
# starts: Wine writes a process's trace to the Unix standard error that it inherited, whatever
# standard handles the process was given. The file is passed on to the real standard error at the
# end, then removed.
# No display: the message boxes of the programs it starts return at once.
unset DISPLAY
dir=$(dirname "$1")
KAVRI_UNIX_STDERR="unix-stderr-$$.log"
export KAVRI_UNIX_STDERR
wine "$@" 2>"$dir/$KAVRI_UNIX_STDERR"
rc=$?
cat "$dir/$KAVRI_UNIX_STDERR" >&2
rm -f "$dir/$KAVRI_UNIX_STDERR"
exit $rc

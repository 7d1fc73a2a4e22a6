#!/bin/sh
# Runs a test program under Wine on the session's display, so that the programs it starts show
# their message boxes there and the test can read and close them.
if [ -n "$KAVRI_TEST_DISPLAY" ]; then
  DISPLAY=$KAVRI_TEST_DISPLAY
  export DISPLAY
fi
exec wine "$@"

#!/bin/sh
# Runs a test program with the session's test display in its Unix environment. Wine's windows take
# their display from the Unix environment of the process that starts them, not from the Windows
# environment block, so the shell stand-in gets a window only when its starter has DISPLAY.
if [ -n "${KAVRI_TEST_DISPLAY:-}" ]; then
  DISPLAY=$KAVRI_TEST_DISPLAY
  export DISPLAY
fi
exec "$@"

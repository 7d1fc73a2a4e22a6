# Sourced: a private Wine prefix inside the build folder, a persistent wineserver that is always
# stopped on exit, and an Xvfb display for the tests that need one (KAVRI_TEST_DISPLAY).
# Usage: source scripts/wine-session.sh BUILD_DIR
KAVRI_SESSION_BUILD=$(cd "$1" && pwd)
export WINEPREFIX="$KAVRI_SESSION_BUILD/wineprefix"
export WINEDEBUG=-all
export WINEARCH=win64
unset DISPLAY  # message boxes return at once without a display; tests that want one ask for it

kavri_session_end() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "${KAVRI_XVFB_PID:-}" ] && kill "$KAVRI_XVFB_PID" >/dev/null 2>&1 || true
}
trap kavri_session_end EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wine wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
fi

for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    KAVRI_XVFB_PID=$!
    export KAVRI_TEST_DISPLAY=":$n"
    break
  fi
done
# The display comes first: the desktop that Wine's services create takes its graphics driver from
# the environment of the run that starts them. Started without a display, no process of the
# session can create a window (the shell stand-in needs one); started with it, programs run
# without DISPLAY still get no windows (message boxes return at once).
for _ in $(seq 1 40); do
  [ -z "${KAVRI_TEST_DISPLAY:-}" ] || [ -e "/tmp/.X11-unix/X${KAVRI_TEST_DISPLAY#:}" ] && break
  sleep 0.05
done

# Persistent server, detached from our output; then let Wine's background services start from a
# run whose output goes nowhere, so no later reader waits on them.
wineserver -p </dev/null >/dev/null 2>&1 &
sleep 0.5
DISPLAY="${KAVRI_TEST_DISPLAY:-}" wine cmd /c exit </dev/null >/dev/null 2>&1 || true

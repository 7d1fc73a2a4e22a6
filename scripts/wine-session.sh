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
  timeout 60 wineserver -w >/dev/null 2>&1 || true  # gone before the next run of this prefix
  [ -n "${KAVRI_XVFB_PID:-}" ] && kill "$KAVRI_XVFB_PID" >/dev/null 2>&1 || true
}
trap kavri_session_end EXIT

# Waits until FILE has content, while process PID runs; at most a minute, which bounds a hang only.
kavri_wait_for_file() {
  for _ in $(seq 1 1200); do
    [ -s "$1" ] && return 0
    kill -0 "$2" 2>/dev/null || break
    sleep 0.05
  done
  [ -s "$1" ]
}

# A server that an earlier run of this prefix left behind would refuse the persistent one below.
wineserver -k >/dev/null 2>&1 || true
timeout 60 wineserver -w >/dev/null 2>&1 || true

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wine wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
fi

# Xvfb picks a free display number itself and writes it once it accepts connections, so runs
# side by side never take the same display and nothing waits on a fixed delay.
KAVRI_XVFB_FD_FILE="$KAVRI_SESSION_BUILD/xvfb-display"
rm -f "$KAVRI_XVFB_FD_FILE"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$KAVRI_XVFB_FD_FILE" </dev/null >/dev/null 2>&1 &
KAVRI_XVFB_PID=$!
if ! kavri_wait_for_file "$KAVRI_XVFB_FD_FILE" "$KAVRI_XVFB_PID"; then
  echo "wine-session: Xvfb did not start" >&2
  exit 1
fi
export KAVRI_TEST_DISPLAY=":$(tr -d '[:space:]' <"$KAVRI_XVFB_FD_FILE")"

# Persistent server, detached from our output; then let Wine's background services start from a
# run whose output goes nowhere, so no later reader waits on them. (wineserver forks once its
# socket is bound, so it accepts clients when this returns.) The display comes first: the desktop
# takes its graphics driver from the environment of the run that creates it. Without a display no
# process of the session could create a window (the shell stand-in needs one); with it, programs
# run without DISPLAY still get no windows (message boxes return at once).
wineserver -p </dev/null >/dev/null 2>&1
DISPLAY="$KAVRI_TEST_DISPLAY" wine cmd /c exit </dev/null >/dev/null 2>&1 || true

# Wine ends an idle desktop, and the next program that needs one would make it anew from its own
# environment, without a display when that program has none. The keeper holds a window on the
# session's desktop, with the display, until the server stops.
KAVRI_KEEPER="$KAVRI_SESSION_BUILD/bin/kavri-desktop-keeper.exe"
if [ -f "$KAVRI_KEEPER" ]; then
  KAVRI_KEEPER_READY="$KAVRI_SESSION_BUILD/desktop-ready"
  rm -f "$KAVRI_KEEPER_READY"
  DISPLAY="$KAVRI_TEST_DISPLAY" wine "$KAVRI_KEEPER" "Z:${KAVRI_KEEPER_READY//\//\\}" \
    </dev/null >/dev/null 2>&1 &
  KAVRI_KEEPER_PID=$!
  if ! kavri_wait_for_file "$KAVRI_KEEPER_READY" "$KAVRI_KEEPER_PID"; then
    echo "wine-session: the desktop of display $KAVRI_TEST_DISPLAY did not come up" >&2
    exit 1
  fi
fi

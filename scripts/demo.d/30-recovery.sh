#!/usr/bin/env bash
# One recovery run: the IFEO entry of taskmgr.exe and the recovery record set up as the product
# leaves them, then the recovery program with "--restore". The shipped build refuses the folder
# (under Wine every file belongs to the user, not to Administrators); the test build, which trusts
# the test account, restores the entry and moves the record to "restored".
set -euo pipefail

KEY='HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Image File Execution Options\taskmgr.exe'
FOLDER="$WINEPREFIX/drive_c/Program Files/Kavri Privileged"
WIN_FOLDER='C:\Program Files\Kavri Privileged'
IMAGE=kavri-taskmgr-ui-0f3c2a94-5d1e-4b7a-9c2e-81d4f6a0b3e7.exe
work=$(mktemp -d)
created_folder=0
trap 'rm -rf "$work"' EXIT

show_entry() {
  echo "--- IFEO entry of taskmgr.exe:"
  local values
  values=$(wine reg query "$KEY" 2>/dev/null | tr -d '\r' | grep -v '^HKEY' | sed '/^$/d' || true)
  echo "${values:-    (no values)}"
}
show_record() {
  echo "--- taskmgr-recovery.json (phase):"
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["phase"])' \
    "$FOLDER/taskmgr-recovery.json"
}
show_copies() {
  echo "--- window copies: $(cd "$FOLDER" && ls kavri-taskmgr-ui-*.exe 2>/dev/null | tr '\n' ' ')"
}
# The text of every error alert: Wine's relay trace of MessageBoxW (no display here, so the box
# returns at once).
run_recover() {
  local exe=$1
  shift
  echo "\$ kavri-taskmgr-recover.exe $*   ($(basename "$(dirname "$exe")")/)"
  set +e
  KAVRI_LOCALE=en-US WINEDEBUG=+relay wine "$exe" "$@" 2>"$work/relay.txt"
  local code=$?
  set -e
  sed -n 's/.*Call user32\.MessageBoxW([0-9a-f]*,[0-9a-f]* L"\(.*\)",[0-9a-f]* L".*/alert: \1/p' \
    "$work/relay.txt"
  echo "exit code: $code"
}

[ -d "$FOLDER" ] || { mkdir -p "$FOLDER"; created_folder=1; }
key_existed=0
wine reg query "$KEY" >/dev/null 2>&1 && key_existed=1
wine reg export "$KEY" "$(winepath -w "$work/found.reg")" /y >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d user32.MessageBoxW /f >/dev/null

# As the product leaves it: the launcher command in "Debugger", the record in phase "active".
launcher="\"$WIN_FOLDER\\kavri-taskmgr-launcher.exe\" --task-manager"
python3 - "$launcher" "$FOLDER/taskmgr-recovery.json" "$work/entry.reg" <<'PY'
import json, sys
launcher, record, reg = sys.argv[1:4]
value = list((launcher + "\0").encode("utf-16-le"))
json.dump({"version": 1, "owner": "S-1-5-21-0-0-0-1000",
           "image": "kavri-taskmgr-ui-0f3c2a94-5d1e-4b7a-9c2e-81d4f6a0b3e7.exe",
           "before": {"debugger": None, "filtered": False},
           "replacement": {"kind": 1, "bytes": value}, "phase": "active"},
          open(record, "w"), indent=2)
escaped = launcher.replace("\\", "\\\\").replace('"', '\\"')
open(reg, "w", encoding="utf-16").write(
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\"
    "Image File Execution Options\\taskmgr.exe]\r\n"
    '"Debugger"="' + escaped + '"\r\n')
PY
wine regedit /S "$(winepath -w "$work/entry.reg")" 2>/dev/null
: >"$FOLDER/$IMAGE"
: >"$FOLDER/kavri-taskmgr-ui-00000000-0000-0000-0000-000000000000.exe"

echo "Before:"
show_entry
show_record
show_copies

echo
echo "The shipped program refuses: under Wine the folders belong to the user."
run_recover "$KAVRI_BIN/kavri-taskmgr-recover.exe" --restore
echo "As a user starts it, without arguments: it starts itself again through \"runas\" with"
echo "\"--restore\"; that instance shows its alert, then the first one shows its own."
run_recover "$KAVRI_BIN/kavri-taskmgr-recover.exe"
show_entry
show_record

echo
echo "The test build (trusts the test account) restores:"
run_recover "$KAVRI_BIN/trusted/kavri-taskmgr-recover.exe" --restore
show_entry
show_record
show_copies

echo
echo "A second run finds the record restored and the entry back: nothing to do."
run_recover "$KAVRI_BIN/trusted/kavri-taskmgr-recover.exe" --restore

# Leave the prefix as found.
if [ "$key_existed" = 1 ]; then
  wine regedit /S "$(winepath -w "$work/found.reg")" 2>/dev/null
else
  wine reg delete "$KEY" /f >/dev/null 2>&1 || true
fi
wine reg delete 'HKCU\Software\Wine\Debug' /v RelayInclude /f >/dev/null 2>&1 || true
rm -f "$FOLDER/taskmgr-recovery.json" "$FOLDER/install.lock" "$FOLDER"/kavri-taskmgr-ui-*.exe
[ "$created_folder" = 1 ] && rmdir "$FOLDER" 2>/dev/null || true

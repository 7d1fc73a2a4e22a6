#!/usr/bin/env bash
# The administrator start-up ("--kavri-launch") on the roads that Wine can run: the test build
# started on the limited token, with the stand-in as the administrator copy. Wine's Task Scheduler
# cannot run a task, so a granted hand-over ends in the standard-rights fallback.
set -euo pipefail
ROOT="$WINEPREFIX/drive_c/Program Files/Kavri Runtime"
created_root=0
[ -d "$ROOT" ] || created_root=1
wine "$KAVRI_BIN/kavri-admin-stage.exe" demo
# Leave the prefix as found.
rm -rf "$ROOT/demo"
[ "$created_root" = 1 ] && rmdir "$ROOT" 2>/dev/null || true

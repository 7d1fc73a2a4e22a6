#!/usr/bin/env bash
# Builds the programs and shows what they do under Wine. The README's demonstration command.
set -euo pipefail
source "$(dirname "$0")/without-aslr.sh"
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export KAVRI_BUILD_DIR=${KAVRI_BUILD_DIR:-build/demo}
mkdir -p "$KAVRI_BUILD_DIR"
echo "building into $KAVRI_BUILD_DIR (compiler output in $KAVRI_BUILD_DIR/build.log) ..."
if ! scripts/build.sh >"$KAVRI_BUILD_DIR/build.log" 2>&1; then
  tail -40 "$KAVRI_BUILD_DIR/build.log"
  exit 1
fi
source scripts/wine-session.sh "$KAVRI_BUILD_DIR"
export KAVRI_BIN="$KAVRI_SESSION_BUILD/bin"
for part in scripts/demo.d/*.sh; do
  [ -f "$part" ] || continue
  echo
  echo "=== $(basename "$part" .sh)"
  bash "$part"
done

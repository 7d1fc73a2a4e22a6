#!/usr/bin/env bash
# Builds the programs and runs every benchmark of scripts/bench.d/ under Wine; each prints its figures.
set -euo pipefail
source "$(dirname "$0")/without-aslr.sh"
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export KAVRI_BUILD_DIR=${KAVRI_BUILD_DIR:-build/bench}
scripts/build.sh
source scripts/wine-session.sh "$KAVRI_BUILD_DIR"
export KAVRI_BIN="$KAVRI_SESSION_BUILD/bin"
for part in scripts/bench.d/*.sh; do
  [ -f "$part" ] || continue
  echo
  echo "=== $(basename "$part" .sh)"
  bash "$part"
done

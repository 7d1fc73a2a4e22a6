#!/usr/bin/env bash
# Builds everything and runs every test under Wine. The README's test command.
set -euo pipefail
source "$(dirname "$0")/without-aslr.sh"
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export KAVRI_BUILD_DIR=${KAVRI_BUILD_DIR:-build/test}
scripts/build.sh
source scripts/wine-session.sh "$KAVRI_BUILD_DIR"
cd "$KAVRI_BUILD_DIR"
ctest --output-on-failure -j"${KAVRI_TEST_JOBS:-$(nproc)}" --timeout 900

#!/usr/bin/env bash
# Configures and builds into $KAVRI_BUILD_DIR (default build/main) with the MinGW-w64 toolchain.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${KAVRI_BUILD_DIR:-build/main}
cmake -S . -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" -j"${KAVRI_BUILD_JOBS:-$(nproc)}"

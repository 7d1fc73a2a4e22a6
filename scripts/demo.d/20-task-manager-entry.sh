#!/usr/bin/env bash
# One Task Manager start through the launcher: with the test build the stand-in window is shown
# and nothing is logged; the shipped build refuses the folder (under Wine it belongs to the user)
# and opens the native Task Manager, logging why.
set -euo pipefail
wine "$KAVRI_BIN/kavri-entry-stage.exe" demo

#!/bin/sh
# Runs the finishing-action probe of the 64-bit Windows build under Wine: setup programs, waits,
# registry, shell links, Delete and the temporary folder on the real Win32 runtime.
# usage: tests/win/setup_actions.sh BUILD_DIR   (a build made with cmake/mingw64.cmake)
set -u
BUILD=$(cd "$1" && pwd)
WORK=$BUILD/wine-work/setup_actions
mkdir -p "$WORK"
. "$(dirname "$0")/lib.sh"
start_wine "$BUILD/wine-prefix"
rm -rf "$WORK/case"
mkdir -p "$WORK/case"
"$WINE64" "$BUILD/setup_actions_probe.exe" "$(winpath "$WORK/case")"
rc=$?
wineserver -k 2>/dev/null
exit $rc

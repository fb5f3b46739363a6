#!/bin/bash
# Smoke test of the 32-bit self-extractor (the shipped form) under 32-bit Wine, which runs on this
# 64-bit machine through qemu-i386 (binfmt_misc). Every Wine process starts slowly there, so this is
# one run only: a silent installer whose entries are packed and encrypted; the password is typed into
# the prompt; the files must come out intact and the exit code must be 0.
#
# usage: tests/win/smoke32.sh WIN32_BUILD NATIVE_BUILD
#   WIN32_BUILD   build folder of the 32-bit MinGW build (ui/win32/qizsfx.exe)
#   NATIVE_BUILD  build folder of the native build (the qiz tool)
# The Wine prefix is kept in WIN32_BUILD/wineprefix32 (made on the first run, which takes long).
set -u

here=$(cd "$(dirname "$0")" && pwd)
WINBUILD=$(cd "$1" && pwd)
NATIVE=$(cd "$2" && pwd)

WORK=$WINBUILD/wintest32
SHOTS=$WORK/screenshots
STUB=$WINBUILD/ui/win32/qizsfx.exe
QIZ=$NATIVE/qiz
WINE32=${WINE32:-/usr/lib/wine/wine}
# Wine needs the low 3.8 GB of the emulated address space for itself.
export QEMU_RESERVED_VA=${QEMU_RESERVED_VA:-0xf7000000}
export WINEARCH=win32
# Minutes, not seconds: each Wine process pays a long start under the emulator.
PREFIX_LIMIT=${QIZ_WINE32_PREFIX_LIMIT:-2400}
RUN_LIMIT=${QIZ_WINE32_RUN_LIMIT:-900}

mkdir -p "$WORK" "$SHOTS"
rm -f "$SHOTS"/*.png
. "$here/lib.sh"
WINE64=$WINE32  # lib.sh's helpers start programs through $WINE64

for tool in "$STUB" "$QIZ" "$WINE32"; do
  [ -e "$tool" ] || { log "missing $tool"; exit 2; }
done

start_display || exit 2
trap stop_display EXIT

export WINEPREFIX=$WINBUILD/wineprefix32
started=$SECONDS
if [ ! -f "$WINEPREFIX/system.reg" ] || [ ! -f "$WINEPREFIX/.qiz-ready" ]; then
  rm -rf "$WINEPREFIX"
  log "creating the 32-bit Wine prefix $WINEPREFIX (slow under the emulator)"
  timeout "$PREFIX_LIMIT" "$WINE32" wineboot --init >"$WORK/wineboot.log" 2>&1
  timeout 600 wineserver -w 2>/dev/null
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    log "the prefix could not be made within $PREFIX_LIMIT s (see $WORK/wineboot.log)"
    exit 1
  fi
  touch "$WINEPREFIX/.qiz-ready"
  log "prefix made in $((SECONDS - started)) s"
fi

begin_case silent-packed-encrypted
payload=$CASE_DIR/payload
mkdir -p "$payload/docs" "$CASE_DIR/out"
printf 'Hello from the 32-bit installer.\r\n' >"$payload/readme.txt"
for i in $(seq 1 3000); do echo "line $i of a file that packs well"; done >"$payload/docs/manual.txt"
touch -d '2001-02-03 04:05:06' "$payload/readme.txt"
"$QIZ" create "--sfx=$STUB" -m3 -p secret "$CASE_DIR/setup.exe" "$payload/readme.txt" "$payload/docs" \
  >"$CASE_DIR/create.log" 2>&1 || { log "qiz create failed: $(cat "$CASE_DIR/create.log")"; exit 1; }

run_started=$SECONDS
rm -f "$WORK/smoke.rc"
( cd "$CASE_DIR/out" && "$WINE32" "$CASE_DIR/setup.exe" /s >"$WORK/smoke.out" 2>&1; echo $? >"$WORK/smoke.rc" ) &
if prompt=$(wait_window "Enter password" "$RUN_LIMIT"); then
  screenshot password-prompt-32
  type_text "$prompt" secret
  send_keys "$prompt" Return
fi
rc=$(wait_program smoke "$RUN_LIMIT")
check "password prompt shown" test -n "${prompt:-}"
check "exit code 0 (got $rc)" test "$rc" = 0
check "packed, encrypted file extracted" cmp -s "$payload/docs/manual.txt" "$CASE_DIR/out/docs/manual.txt"
check "second encrypted file extracted" cmp -s "$payload/readme.txt" "$CASE_DIR/out/readme.txt"
check "modification time kept" test "$(date -u -r "$payload/readme.txt" +%Y%m%d%H%M%S)" = \
  "$(date -u -r "$CASE_DIR/out/readme.txt" +%Y%m%d%H%M%S 2>/dev/null)"
end_case
log "installer run took $((SECONDS - run_started)) s; whole smoke test $((SECONDS - started)) s"
[ $fail_count -eq 0 ]

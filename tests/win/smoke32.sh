#!/bin/bash
# Smoke test of the 32-bit self-extractor (the shipped form) under Wine's 32-bit loader, which runs
# on this 64-bit machine through qemu-i386 (binfmt_misc). The prefix is a 64-bit one made by the
# native wine64, so only the WoW64 half of its set-up (32-bit DLLs copied to syswow64 and
# registered) and the installer itself run under the emulator. Every emulated start is slow, so
# this is one run only: a silent installer whose entries are packed and encrypted; the password is
# typed into the prompt; the files must come out intact, with their times, and the exit code must
# be 0. The prompt must belong to an emulated 32-bit process, so the test cannot pass on a 64-bit
# stub or loader.
#
# usage: tests/win/smoke32.sh WIN32_BUILD NATIVE_BUILD
#   WIN32_BUILD   build folder of the 32-bit MinGW build (ui/win32/qizsfx.exe)
#   NATIVE_BUILD  build folder of the native build (the qiz tool)
# The Wine prefix is kept in WIN32_BUILD/wineprefix-wow64 (made on the first run).
set -u

here=$(cd "$(dirname "$0")" && pwd)
WINBUILD=$(cd "$1" && pwd)
NATIVE=$(cd "$2" && pwd)

WORK=$WINBUILD/wintest32
SHOTS=$WORK/screenshots
STUB=$WINBUILD/ui/win32/qizsfx.exe
QIZ=$NATIVE/qiz
WINE64=${WINE64:-/usr/lib/wine/wine64}
WINE32=${WINE32:-/usr/lib/wine/wine}
QEMU_I386=${QEMU_I386:-/usr/bin/qemu-i386}
# The 32-bit loader needs the low 3.8 GB of the emulated address space for itself.
export QEMU_RESERVED_VA=${QEMU_RESERVED_VA:-0xf7000000}
export WINEARCH=win64
# Limits, not expectations: on a loaded 2-core machine the prefix took 8 minutes and the
# installer's emulated start 7 minutes.
PREFIX_LIMIT=${QIZ_WINE32_PREFIX_LIMIT:-1800}
RUN_LIMIT=${QIZ_WINE32_RUN_LIMIT:-1200}

mkdir -p "$WORK" "$SHOTS"
rm -f "$SHOTS"/*.png
. "$here/lib.sh"

for tool in "$STUB" "$QIZ" "$WINE64" "$WINE32" "$QEMU_I386"; do
  [ -e "$tool" ] || { log "missing $tool"; exit 2; }
done

# Machine field of a PE image (0x14c: i386, 0x8664: x86-64).
pe_machine() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read(4096)
offset = struct.unpack_from('<I', data, 0x3c)[0]
assert data[offset:offset + 4] == b'PE\0\0'
print('%#x' % struct.unpack_from('<H', data, offset + 4)[0])
PY
}
equals() { [ "$1" = "$2" ]; }
# ELF class byte of a file: 1 for a 32-bit program, 2 for a 64-bit one.
elf_class() { od -An -tu1 -j4 -N1 "$1" | tr -d ' '; }

begin_case binaries
check "the stub is a 32-bit image" equals "$(pe_machine "$STUB")" 0x14c
check "$WINE32 is a 32-bit program" equals "$(elf_class "$WINE32")" 1
check "$WINE64 is a 64-bit program" equals "$(elf_class "$WINE64")" 2
end_case
[ $fail_count -eq 0 ] || exit 1

start_display || exit 2
trap stop_display EXIT

export WINEPREFIX=$WINBUILD/wineprefix-wow64
started=$SECONDS
if [ ! -f "$WINEPREFIX/.qiz-ready" ] || ! grep -q '^#arch=win64' "$WINEPREFIX/system.reg" 2>/dev/null; then
  rm -rf "$WINEPREFIX"
  log "creating the 64-bit Wine prefix $WINEPREFIX (its 32-bit half runs under the emulator)"
  timeout "$PREFIX_LIMIT" "$WINE64" wineboot --init >"$WORK/wineboot.log" 2>&1
  log "wineboot returned after $((SECONDS - started)) s"
  timeout "$PREFIX_LIMIT" wineserver -w 2>/dev/null
  # The 32-bit programs of the prefix come from the WoW64 half of the set-up.
  if [ ! -f "$WINEPREFIX/system.reg" ] || [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
    log "the prefix could not be made within $PREFIX_LIMIT s (see $WORK/wineboot.log)"
    exit 1
  fi
  touch "$WINEPREFIX/.qiz-ready"
  log "prefix made in $((SECONDS - started)) s"
fi
keep_shell_folders_inside "$WINEPREFIX"

begin_case silent-packed-encrypted
payload=$CASE_DIR/payload
mkdir -p "$payload/docs" "$CASE_DIR/out"
printf 'Hello from the 32-bit installer.\r\n' >"$payload/readme.txt"
for i in $(seq 1 3000); do echo "line $i of a file that packs well"; done >"$payload/docs/manual.txt"
touch -d '2001-02-03 04:05:06' "$payload/readme.txt"
# The script's Silent=1, not /s: a run started with /s asks nobody for the password.
printf 'Silent=1\r\n' >"$CASE_DIR/script.txt"
"$QIZ" create "--sfx=$STUB" -m3 -p secret --comment "$CASE_DIR/script.txt" "$CASE_DIR/setup.exe" "$payload/readme.txt" "$payload/docs" \
  >"$CASE_DIR/create.log" 2>&1 || { log "qiz create failed: $(cat "$CASE_DIR/create.log")"; exit 1; }

run_started=$SECONDS
rm -f "$WORK/smoke.rc"
( cd "$CASE_DIR/out" && "$WINE64" "$CASE_DIR/setup.exe" >"$WORK/smoke.out" 2>&1; echo $? >"$WORK/smoke.rc" ) &
owner=
if prompt=$(wait_window "Enter password" "$RUN_LIMIT"); then
  log "password prompt after $((SECONDS - run_started)) s"
  screenshot password-prompt-32
  # Wine gives each window the Unix process id of its program: here the emulator running the
  # 32-bit loader on our installer.
  pid=$(xdotool getwindowpid "$prompt" 2>/dev/null)
  if [ -n "$pid" ]; then
    owner="$(readlink "/proc/$pid/exe") $(tr '\0' ' ' <"/proc/$pid/cmdline")"
  fi
  type_text "$prompt" secret
  send_keys "$prompt" Return
fi
rc=$(wait_program smoke "$RUN_LIMIT")
log "prompt owner: ${owner:-unknown}"
check "password prompt shown" test -n "${prompt:-}"
check "prompt belongs to the emulated 32-bit loader" equals "${owner%% *}" "$(readlink -f "$QEMU_I386")"
check "emulated program is the 32-bit loader running setup.exe" \
  grep -q "$WINE32 .*setup.exe" <<<"$owner"
check "exit code 0 (got $rc)" equals "$rc" 0
check "packed, encrypted file extracted" cmp -s "$payload/docs/manual.txt" "$CASE_DIR/out/docs/manual.txt"
check "second encrypted file extracted" cmp -s "$payload/readme.txt" "$CASE_DIR/out/readme.txt"
check "modification time kept" test "$(date -u -r "$payload/readme.txt" +%Y%m%d%H%M%S)" = \
  "$(date -u -r "$CASE_DIR/out/readme.txt" +%Y%m%d%H%M%S 2>/dev/null)"
end_case
log "installer run took $((SECONDS - run_started)) s; whole smoke test $((SECONDS - started)) s"
[ $fail_count -eq 0 ]

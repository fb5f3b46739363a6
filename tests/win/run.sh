#!/bin/bash
# Windows test suite of the self-extractor: installers made by our own `qiz create --sfx` run
# under Wine (64-bit stub) on a private X server; dialogs are driven with xdotool and
# screenshots are kept under the build folder.
#
# usage: tests/win/run.sh WIN64_BUILD NATIVE_BUILD [CASE...]
#   WIN64_BUILD   build folder of the 64-bit MinGW build (qizsfx.exe, setup_probe.exe)
#   NATIVE_BUILD  build folder of the native build (the qiz tool)
# Screenshots: WIN64_BUILD/wintest/screenshots/*.png. Exit status 0 when every case passed.
set -u

here=$(cd "$(dirname "$0")" && pwd)
WINBUILD=$(cd "$1" && pwd)
NATIVE=$(cd "$2" && pwd)
shift 2
ONLY="$*"

WORK=$WINBUILD/wintest
SHOTS=$WORK/screenshots
STUB=$WINBUILD/ui/win32/qizsfx.exe
PROBE=$WINBUILD/ui/win32/setup_probe.exe
QIZ=$NATIVE/qiz
TITLE="Morvek self-extracting archive"

mkdir -p "$WORK" "$SHOTS"
rm -f "$SHOTS"/*.png
. "$here/lib.sh"

for tool in "$STUB" "$PROBE" "$QIZ"; do
  [ -e "$tool" ] || { log "missing $tool"; exit 2; }
done

start_display || exit 2
trap stop_display EXIT
start_wine "$WINBUILD/wineprefix"

# ---------------------------------------------------------------------------------------------
# Fixtures

# A small tree: a text file, a compressible file, a read-only file with an old time, a subfolder.
make_payload() {
  dir=$1
  mkdir -p "$dir/docs"
  printf 'Hello from the installer.\r\n' >"$dir/readme.txt"
  for i in $(seq 1 2000); do echo "line $i of a file that packs well"; done >"$dir/docs/manual.txt"
  printf 'keep me\n' >"$dir/locked.txt"
  touch -d '2001-02-03 04:05:06' "$dir/locked.txt" "$dir/readme.txt"
  chmod a-w "$dir/locked.txt"
}

# make_installer OUTPUT SCRIPT_TEXT QIZ_OPTIONS... -- PATHS...
# An empty SCRIPT_TEXT makes an installer without a comment.
make_installer() {
  out=$1
  script=$2
  shift 2
  options=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  if [ -n "$script" ]; then
    printf '%b' "$script" >"$out.script.txt"
    options+=(--comment "$out.script.txt")
  fi
  "$QIZ" create "--sfx=$STUB" "${options[@]}" "$out" "$@" >"$out.create.log" 2>&1
}

# Runs an installer in the background with its current folder set to $2.
start_installer() {
  name=$1
  folder=$2
  shift 2
  rm -f "$WORK/$name.rc"
  ( cd "$folder" && "$WINE64" "$@" >"$WORK/$name.out" 2>&1; echo $? >"$WORK/$name.rc" ) &
}

same_file() { cmp -s "$1" "$2"; }
absent() { [ ! -e "$1" ]; }
equals() { [ "$1" = "$2" ]; }
mtime_is() { [ "$(date -u -r "$1" +%Y%m%d%H%M%S)" = "$(date -u -r "$2" +%Y%m%d%H%M%S)" ]; }
# Wine maps the read-only attribute to a file without write permission bits.
read_only() { ! stat -c %A "$1" | grep -q '^-.w'; }
contains() { grep -q -- "$2" "$1" 2>/dev/null; }

want() { [ -z "$ONLY" ] || [[ " $ONLY " == *" $1 "* ]]; }

PAYLOAD=$WORK/payload
rm -rf "$PAYLOAD"
make_payload "$PAYLOAD"

# ---------------------------------------------------------------------------------------------
# Cases

# Silent mode from the command line: nothing is shown, everything is extracted with its times
# and attributes, and the exit code is 0.
if want silent; then
  begin_case silent
  make_installer "$CASE_DIR/setup.exe" "" -m3 -- "$PAYLOAD/readme.txt" "$PAYLOAD/docs" "$PAYLOAD/locked.txt"
  mkdir -p "$CASE_DIR/out"
  start_installer silent "$CASE_DIR/out" "$CASE_DIR/setup.exe" /s
  rc=$(wait_program silent 60)
  check "exit code 0 (got $rc)" equals "$rc" 0
  check "packed file extracted" same_file "$PAYLOAD/docs/manual.txt" "$CASE_DIR/out/docs/manual.txt"
  check "stored file extracted" same_file "$PAYLOAD/readme.txt" "$CASE_DIR/out/readme.txt"
  check "modification time kept" mtime_is "$PAYLOAD/locked.txt" "$CASE_DIR/out/locked.txt"
  check "read-only attribute kept" read_only "$CASE_DIR/out/locked.txt"
  end_case
fi

# The start dialog shows the introduction; Install extracts and closes with 0.
if want install; then
  begin_case install
  make_installer "$CASE_DIR/setup.exe" "" -m3 -- "$PAYLOAD/readme.txt" "$PAYLOAD/docs"
  mkdir -p "$CASE_DIR/out"
  start_installer install "$CASE_DIR/out" "$CASE_DIR/setup.exe"
  if win=$(wait_window "$TITLE" 60); then
    sleep 1
    screenshot start-dialog
    send_keys "$win" Return
  fi
  rc=$(wait_program install 60)
  check "start dialog shown" test -n "${win:-}"
  check "exit code 0 (got $rc)" equals "$rc" 0
  check "files extracted" same_file "$PAYLOAD/docs/manual.txt" "$CASE_DIR/out/docs/manual.txt"
  end_case
fi

# Cancel before Install: nothing is extracted, exit code 255.
if want cancel; then
  begin_case cancel
  make_installer "$CASE_DIR/setup.exe" "" -m3 -- "$PAYLOAD/readme.txt"
  mkdir -p "$CASE_DIR/out"
  start_installer cancel "$CASE_DIR/out" "$CASE_DIR/setup.exe"
  win=$(wait_window "$TITLE" 60) && send_keys "$win" Escape
  rc=$(wait_program cancel 30)
  check "exit code 255 (got $rc)" equals "$rc" 255
  check "nothing extracted" absent "$CASE_DIR/out/readme.txt"
  end_case
fi

# A destination that cannot be made current: the "folder is not accessible" box and exit 1.
if want inaccessible; then
  begin_case inaccessible
  make_installer "$CASE_DIR/setup.exe" "" -m3 -- "$PAYLOAD/readme.txt"
  start_installer inaccessible "$CASE_DIR" "$CASE_DIR/setup.exe"
  if win=$(wait_window "$TITLE" 60); then
    # Type a folder on a drive that does not exist into the destination box.
    send_keys "$win" alt+d ctrl+a
    type_text "$win" 'Q:\no\such\drive'
    send_keys "$win" Return
    box=$(wait_window Error 20)
    if [ -n "${box:-}" ]; then
      screenshot folder-not-accessible
      send_keys "$box" Return
    fi
  fi
  rc=$(wait_program inaccessible 30)
  check "error box shown" test -n "${box:-}"
  check "exit code 1 (got $rc)" equals "$rc" 1
  end_case
fi

log ""
log "$case_count cases, $fail_count failed; screenshots in $SHOTS"
[ $fail_count -eq 0 ]

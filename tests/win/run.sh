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
WINDOW_PROBE=$WINBUILD/ui/win32/window_probe.exe
QIZ=$NATIVE/qiz
TITLE="Morvek self-extracting archive"

mkdir -p "$WORK" "$SHOTS"
# A second run of failed cases keeps the screenshots of the first.
[ -n "${QIZ_WINE_RERUN:-}" ] || rm -f "$SHOTS"/*.png
. "$here/lib.sh"

for tool in "$STUB" "$PROBE" "$WINDOW_PROBE" "$QIZ"; do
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
  # Wine's own error lines are kept: a failed case shows them in the log.
  ( cd "$folder" && WINEDEBUG=-all,err+all "$WINE64" "$@" >"$WORK/$name.out" 2>&1; echo $? >"$WORK/$name.rc" ) &
}

same_file() { cmp -s "$1" "$2"; }
# The Unix path of a C: or Z: path of the prefix (winepath itself starts a slow 32-bit Wine).
unix_path() {
  case $1 in
    [Cc]:*) printf '%s/drive_c%s' "$WINEPREFIX" "$(printf '%s' "${1#??}" | tr '\\' '/')" ;;
    [Zz]:*) printf '%s' "${1#??}" | tr '\\' '/' ;;
    *) printf '%s' "$1" ;;
  esac
}
# A Windows path written into a script text that make_installer passes through printf %b.
script_path() { winpath "$1" | sed 's/\\/\\\\/g'; }
absent() { [ ! -e "$1" ]; }
equals() { [ "$1" = "$2" ]; }
mtime_is() { [ "$(date -u -r "$1" +%Y%m%d%H%M%S)" = "$(date -u -r "$2" +%Y%m%d%H%M%S)" ]; }
# Wine maps the read-only attribute to a file without write permission bits.
read_only() { ! stat -c %A "$1" | grep -q '^-.w'; }
verify_signature() { osslsigncode verify -CAfile "$2" -in "$1" >"$1.verify.log" 2>&1; }
contains() { grep -q -- "$2" "$1" 2>/dev/null; }
# The control's "sel ID: START END LENGTH" line of read_window: nothing selected, caret at the end.
caret_at_end() { grep -Eq "^sel $2: ([0-9]+) \1 \1\$" "$1" 2>/dev/null; }
not() { ! "$@"; }
# read_window TITLE OUTPUT ID...: the texts of controls of a running program's window, read from
# inside Wine (one "ID: text" block each; "sel:ID" adds the selection line of caret_at_end).
read_window() {
  title=$1
  output=$2
  shift 2
  rm -f "$output"
  "$WINE64" "$WINDOW_PROBE" "$title" "$(winpath "$output")" "$@" >/dev/null 2>&1
  [ -s "$output" ]
}

want() { [ -z "$ONLY" ] || [[ " $ONLY " == *" $1 "* ]]; }

# Id of a visible window titled exactly $1 other than window $2 (a box under the dialog's own
# title), waiting up to $3 seconds.
wait_second_window() {
  for _ in $(seq 1 $((${3:-20} * 4))); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -vx "$2" | head -n 1)
    [ -n "$id" ] && { printf '%s' "$id"; return 0; }
    sleep 0.25
  done
  return 1
}

# True when no window titled $1 is visible (after waiting $2 seconds for one to appear).
no_window() { ! wait_window "$1" "$2" >/dev/null; }

# Waits up to $2 seconds for window $1 to be gone (a prompt that closed, before its successor
# with the same title is looked for).
wait_gone() {
  for _ in $(seq 1 $((${2:-10} * 4))); do
    xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.25
  done
  return 1
}

# Types `$2` into the password prompt $1 and presses OK; prints the id of the next prompt when one
# appears within $3 seconds (the old one gone first).
answer_prompt() {
  type_text "$1" "$2"
  send_keys "$1" Return
  wait_gone "$1" 10
  wait_window "Enter password" "$3"
}

# A clean interactive install ends on its finish state: waits up to $2 seconds for the Finish
# button of window $1, keeps what the dialog shows (Finish, the log, the Start check box) in $3,
# takes screenshot $4 when named, and presses Finish.
finish_install() {
  for _ in $(seq 1 "${2:-60}"); do
    read_window "$TITLE" "$3" 1 103 106 && contains "$3" "^1: Finish" && break
    sleep 1
  done
  [ -n "${4:-}" ] && screenshot "$4"
  send_keys "$1" Return
}

PAYLOAD=$WORK/payload
rm -rf "$PAYLOAD"
make_payload "$PAYLOAD"

# Packed entries when the tool can make them; stored ones otherwise (said in the log).
PACK=-m3
if ! "$QIZ" create -m3 "$WORK/probe.qiz" "$PAYLOAD/readme.txt" >/dev/null 2>&1; then
  PACK=-m0
  log "note: this qiz cannot pack yet; the installers hold stored entries"
fi
rm -f "$WORK/probe.qiz"

# The stub must not carry a marker of its own: the searches would find it before the real one.
if want stub-image; then
  begin_case stub-image
  check "no archive marker in the stub" python3 -c "import sys; sys.exit(b'Qiz!\x1a\x07' in open('$STUB','rb').read())"
  check "no messages marker in the stub" python3 -c "import sys; sys.exit(b'***messages**' in open('$STUB','rb').read())"
  end_case
fi

# ---------------------------------------------------------------------------------------------
# Cases

# Silent mode from the command line: nothing is shown, everything is extracted with its times
# and attributes, and the exit code is 0.
if want silent; then
  begin_case silent
  make_installer "$CASE_DIR/setup.exe" "" $PACK -- "$PAYLOAD/readme.txt" "$PAYLOAD/docs" "$PAYLOAD/locked.txt"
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
  make_installer "$CASE_DIR/setup.exe" "" $PACK -- "$PAYLOAD/readme.txt" "$PAYLOAD/docs"
  mkdir -p "$CASE_DIR/out"
  start_installer install "$CASE_DIR/out" "$CASE_DIR/setup.exe"
  win=$(wait_window "$TITLE" 60)
  if [ -n "$win" ]; then
    sleep 1
    screenshot start-dialog
    read_window "$TITLE" "$CASE_DIR/intro.txt" 103
    send_keys "$win" Return
    finish_install "$win" 60 "$CASE_DIR/finish.txt" finish-state
  fi
  rc=$(wait_program install 60)
  check "start dialog shown" test -n "${win:-}"
  # Wine here has no browser engine: the introduction falls back to plain text in the log control.
  check "introduction shown as text" contains "$CASE_DIR/intro.txt" "Press Install button to start extraction"
  check "without markup" not contains "$CASE_DIR/intro.txt" "<"
  check "finish state: Install became Finish" contains "$CASE_DIR/finish.txt" "^1: Finish"
  check "finish state: how many files went where" contains "$CASE_DIR/finish.txt" "Installed 2 files to Z:.*install.out"
  check "finish state: no Start check box without a Setup program" not contains "$CASE_DIR/finish.txt" "^106: Start"
  check "exit code 0 (got $rc)" equals "$rc" 0
  check "files extracted" same_file "$PAYLOAD/docs/manual.txt" "$CASE_DIR/out/docs/manual.txt"
  end_case
fi

# Cancel before Install: nothing is extracted, exit code 255.
if want cancel; then
  begin_case cancel
  make_installer "$CASE_DIR/setup.exe" "" $PACK -- "$PAYLOAD/readme.txt"
  mkdir -p "$CASE_DIR/out"
  start_installer cancel "$CASE_DIR/out" "$CASE_DIR/setup.exe"
  win=$(wait_window "$TITLE" 60) && send_keys "$win" Escape
  rc=$(wait_program cancel 30)
  check "exit code 255 (got $rc)" equals "$rc" 255
  check "nothing extracted" absent "$CASE_DIR/out/readme.txt"
  end_case
fi

# A destination that cannot be made current: the "folder is not accessible" box, then the start
# dialog again with its introduction and the destination box focused (it once ended the run with
# 1); a folder typed there installs.
if want inaccessible; then
  begin_case inaccessible
  make_installer "$CASE_DIR/setup.exe" "" $PACK -- "$PAYLOAD/readme.txt"
  mkdir -p "$CASE_DIR/out"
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
      # The box is gone before anything is typed into the dialog.
      for _ in $(seq 1 40); do wait_window Error 1 >/dev/null || break; done
      sleep 0.5
      screenshot folder-not-accessible-back
      read_window "$TITLE" "$CASE_DIR/back.txt" 103 101
      # The box has the focus with its text selected: what is typed replaces it.
      win=$(wait_window "$TITLE" 5)
      type_text "$win" "$(winpath "$CASE_DIR/out")"
      send_keys "$win" Return
      finish_install "$win" 30 "$CASE_DIR/finish.txt"
    fi
  fi
  rc=$(wait_program inaccessible 30)
  check "error box shown" test -n "${box:-}"
  check "back at the start dialog with the introduction" contains "$CASE_DIR/back.txt" "Press Install button"
  check "the folder typed is still in the box" contains "$CASE_DIR/back.txt" 'Q:.no.such.drive'
  check "exit code 0 after the corrected folder (got $rc)" equals "$rc" 0
  check "installed into the corrected folder" same_file "$PAYLOAD/readme.txt" "$CASE_DIR/out/readme.txt"
  end_case
fi

# Cancel while a long extraction runs: asked first, the run stops with 255 before everything is
# out, and what it created is removed again (no half-written file, no folder).
if want cancel-extraction; then
  begin_case cancel-extraction
  many=$CASE_DIR/many
  mkdir -p "$many"
  # Big stored files, so that the cancel lands while one of them is being written.
  head -c $((48 * 4 * 1024 * 1024)) /dev/urandom | (cd "$many" && split -b 4M -d -a 2 - part)
  make_installer "$CASE_DIR/setup.exe" "" -m0 -- "$many"
  mkdir -p "$CASE_DIR/out"
  start_installer cancel-extraction "$CASE_DIR/out" "$CASE_DIR/setup.exe"
  if win=$(wait_window "$TITLE" 60); then
    send_keys "$win" Return
    for _ in $(seq 1 300); do
      [ "$(find "$CASE_DIR/out" -type f 2>/dev/null | wc -l)" -ge 2 ] && break
      sleep 0.1
    done
    read_window "$TITLE" "$CASE_DIR/progress.txt" 107
    send_keys "$win" Escape
    screenshot extracting
    # Cancel while extracting asks first; the extraction waits for the answer.
    if box=$(wait_second_window "$TITLE" "$win" 20); then
      screenshot cancel-question
      read_window "$TITLE" "$CASE_DIR/question.txt" 65535 100
      send_keys "$box" y
    fi
  fi
  rc=$(wait_program cancel-extraction 120)
  check "asked before cancelling" contains "$CASE_DIR/question.txt" "Cancel the installation?"
  check "the progress names the file of the whole set" contains "$CASE_DIR/progress.txt" "^107: File [0-9]* of 48: many.part"
  extracted=$(find "$CASE_DIR/out" -type f | wc -l)
  check "exit code 255 (got $rc)" equals "$rc" 255
  check "stopped early ($extracted of 48 files)" test "$extracted" -lt 48
  incomplete=
  # The folder "many" is stored in the archive, so out/many/... mirrors $CASE_DIR/many/...
  for file in $(cd "$CASE_DIR/out" && find . -type f); do
    same_file "$CASE_DIR/$file" "$CASE_DIR/out/$file" || incomplete="$incomplete $file"
  done
  check "no half-written file left:${incomplete:- none}" test -z "$incomplete"
  check "what the cancelled run created was removed ($extracted files left)" equals "$extracted" 0
  check "its folder too" absent "$CASE_DIR/out/many"
  end_case
fi

# Passwords: typed into the prompt; a wrong one gives the CRC message, the wrong-password summary
# and exit 3.
if want password; then
  begin_case password
  # The script's Silent=1, not /s: a run started with /s asks nobody (see the unattended case).
  if ! make_installer "$CASE_DIR/setup.exe" "Silent=1\n" $PACK -p secret -- "$PAYLOAD/readme.txt" "$PAYLOAD/docs"; then
    log "  skipped: $(cat "$CASE_DIR/setup.exe.create.log")"
  else
    mkdir -p "$CASE_DIR/good" "$CASE_DIR/bad"
    start_installer password-good "$CASE_DIR/good" "$CASE_DIR/setup.exe"
    if prompt=$(wait_window "Enter password" 60); then
      screenshot password-prompt
      type_text "$prompt" secret
      send_keys "$prompt" Return
    fi
    rc=$(wait_program password-good 60)
    check "prompt shown" test -n "${prompt:-}"
    check "right password: exit code 0 (got $rc)" equals "$rc" 0
    check "right password: files extracted" same_file "$PAYLOAD/docs/manual.txt" "$CASE_DIR/good/docs/manual.txt"

    # A wrong password is asked for again, the prompt saying so; the right one then installs.
    mkdir -p "$CASE_DIR/retry"
    start_installer password-retry "$CASE_DIR/retry" "$CASE_DIR/setup.exe"
    if prompt=$(wait_window "Enter password" 60); then
      if prompt=$(answer_prompt "$prompt" wrong 30); then
        sleep 1
        screenshot password-asked-again
        read_window "Enter password" "$CASE_DIR/again.txt" 102
        answer_prompt "$prompt" secret 3 >/dev/null
      fi
    fi
    rc=$(wait_program password-retry 60)
    check "wrong password: asked again, saying so" contains "$CASE_DIR/again.txt" "Wrong password for readme.txt"
    check "right password at the second try: exit code 0 (got $rc)" equals "$rc" 0
    check "right password at the second try: files extracted" same_file "$PAYLOAD/docs/manual.txt" "$CASE_DIR/retry/docs/manual.txt"

    start_installer password-bad "$CASE_DIR/bad" "$CASE_DIR/setup.exe"
    prompts=0
    prompt=$(wait_window "Enter password" 60)
    while [ -n "$prompt" ] && [ $prompts -lt 4 ]; do
      prompts=$((prompts + 1))
      prompt=$(answer_prompt "$prompt" "wrong$prompts" 10)
    done
    if box=$(wait_window Error 60); then
      sleep 0.5
      screenshot wrong-password-summary
      # The box's text is control 65535 on Windows and 100 under Wine.
      read_window Error "$CASE_DIR/summary.txt" 65535 100
      send_keys "$box" Return
      if win=$(wait_window "$TITLE" 20); then
        sleep 0.5
        screenshot wrong-password-log
        read_window "$TITLE" "$CASE_DIR/log.txt" 103 1 sel:103
        send_keys "$win" Return   # Install has become Close
      fi
    fi
    rc=$(wait_program password-bad 60)
    # Three tries, then the summary: no fourth prompt.
    check "wrong password: three tries ($prompts prompts)" equals "$prompts" 3
    check "wrong password: summary box" test -n "${box:-}"
    check "wrong password: the summary says so (not corrupt files)" contains "$CASE_DIR/summary.txt" "Wrong password"
    check "wrong password: CRC message in the log" \
      contains "$CASE_DIR/log.txt" "CRC failed in the encrypted file readme.txt (wrong password ?)"
    check "wrong password: Install became Close" contains "$CASE_DIR/log.txt" "^1: Close"
    check "wrong password: log shows no selection, caret at the end" caret_at_end "$CASE_DIR/log.txt" 103
    check "wrong password: exit code 3 (got $rc)" equals "$rc" 3
    check "wrong password: no damaged file left" absent "$CASE_DIR/bad/readme.txt"
  fi
  end_case
fi

# Encrypted headers hold the script too: the password is asked for before the start dialog and
# checked against the first header, so the dialog shows the installer's own title and text; a
# wrong one is asked for again. After three wrong ones the dialog offers no Install that could
# only fail: the log, Close and the wrong-password summary, exit 3.
if want password-headers; then
  begin_case password-headers
  if ! make_installer "$CASE_DIR/setup.exe" "Title=Secret installer\nText=The secret product\n" $PACK -p secret --encrypt-headers -- "$PAYLOAD/readme.txt"; then
    log "  skipped: $(cat "$CASE_DIR/setup.exe.create.log")"
  else
    mkdir -p "$CASE_DIR/good" "$CASE_DIR/bad"
    start_installer headers-good "$CASE_DIR/good" "$CASE_DIR/setup.exe"
    if prompt=$(wait_window "Enter password" 60); then
      if prompt=$(answer_prompt "$prompt" wrong 30); then
        sleep 1
        screenshot headers-password-again
        read_window "Enter password" "$CASE_DIR/again.txt" 102
        answer_prompt "$prompt" secret 3 >/dev/null
      fi
    fi
    if win=$(wait_window "Secret installer" 60); then
      sleep 1
      screenshot headers-start-dialog
      read_window "Secret installer" "$CASE_DIR/start.txt" 103 1
      send_keys "$win" Return
      TITLE="Secret installer" finish_install "$win" 60 "$CASE_DIR/finish.txt"
    fi
    rc=$(wait_program headers-good 60)
    check "asked again, saying so" contains "$CASE_DIR/again.txt" "Wrong password for .*setup.exe"
    check "the start dialog shows the installer's own title" test -n "${win:-}"
    check "and its text" contains "$CASE_DIR/start.txt" "The secret product"
    check "exit code 0 (got $rc)" equals "$rc" 0
    check "files extracted" same_file "$PAYLOAD/readme.txt" "$CASE_DIR/good/readme.txt"

    start_installer headers-bad "$CASE_DIR/bad" "$CASE_DIR/setup.exe"
    prompts=0
    prompt=$(wait_window "Enter password" 60)
    while [ -n "$prompt" ] && [ $prompts -lt 4 ]; do
      prompts=$((prompts + 1))
      prompt=$(answer_prompt "$prompt" "wrong$prompts" 10)
    done
    if box=$(wait_window Error 60); then
      sleep 0.5
      screenshot headers-wrong-password-summary
      read_window Error "$CASE_DIR/summary.txt" 65535 100
      send_keys "$box" Return
      if win=$(wait_window "$TITLE" 20); then
        sleep 0.5
        screenshot headers-wrong-password-dialog
        read_window "$TITLE" "$CASE_DIR/log.txt" 103 1
        send_keys "$win" Return
      fi
    fi
    rc=$(wait_program headers-bad 60)
    check "three tries ($prompts prompts)" equals "$prompts" 3
    check "the summary names the wrong password" contains "$CASE_DIR/summary.txt" "Wrong password"
    check "no Install: the button is Close" contains "$CASE_DIR/log.txt" "^1: Close"
    check "exit code 3 (got $rc)" equals "$rc" 3
    check "nothing extracted" absent "$CASE_DIR/bad/readme.txt"
  fi
  end_case
fi

# The finish state names the script's Setup program in a checked "Start PROGRAM" box: kept, the
# program starts after Finish; cleared, it does not.
if want finish-program; then
  begin_case finish-program
  cp "$PROBE" "$CASE_DIR/setup_probe.exe"
  for choice in kept cleared; do
    mkdir -p "$CASE_DIR/$choice"
    report=$(script_path "$CASE_DIR/$choice.txt")
    make_installer "$CASE_DIR/$choice.exe" "Setup=setup_probe.exe $report\n" $PACK -- "$CASE_DIR/setup_probe.exe" "$PAYLOAD/readme.txt"
    start_installer "finish-$choice" "$CASE_DIR/$choice" "$CASE_DIR/$choice.exe"
    if win=$(wait_window "$TITLE" 60); then
      send_keys "$win" Return
      for _ in $(seq 1 60); do
        read_window "$TITLE" "$CASE_DIR/finish-$choice.txt" 1 103 106 && contains "$CASE_DIR/finish-$choice.txt" "^1: Finish" && break
        sleep 1
      done
      # Finish has the focus; the check box is the control before it.
      [ $choice = cleared ] && send_keys "$win" shift+Tab space
      sleep 0.5
      screenshot "finish-program-$choice"
      send_keys "$win" Return
    fi
    rc=$(wait_program "finish-$choice" 60)
    check "$choice: the box names the program" contains "$CASE_DIR/finish-$choice.txt" "^106: Start setup_probe.exe"
    check "$choice: the log says what was installed" contains "$CASE_DIR/finish-$choice.txt" "Installed 2 files to"
    check "$choice: exit code 0 (got $rc)" equals "$rc" 0
    for _ in $(seq 1 20); do [ -s "$CASE_DIR/$choice.txt" ] && break; sleep 0.25; done
    if [ $choice = kept ]; then
      check "kept: the program started" test -s "$CASE_DIR/kept.txt"
    else
      check "cleared: the program did not start" absent "$CASE_DIR/cleared.txt"
    fi
  done
  end_case
fi

# Names in the prompts are shown as the log shows them: an encrypted entry whose name holds an
# escape sequence and a line break is asked for under the escaped form, never with the raw
# control characters (which would break the prompt's line or reach a terminal raw).
if want prompt-names; then
  begin_case prompt-names
  mkdir -p "$CASE_DIR/src" "$CASE_DIR/out"
  printf 'secret text\n' >"$CASE_DIR/src/placeholder00.tx"
  make_installer "$CASE_DIR/setup.exe" "Silent=1\n" -m0 -p secret -- "$CASE_DIR/src/placeholder00.tx"
  python3 - "$CASE_DIR/setup.exe" <<'PY'
import sys, zlib
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
placeholder, name = b'placeholder00.tx', b'abc\x1b[7m\r\ncde.txt'
at = data.rfind(placeholder)
assert at > 0 and len(name) == len(placeholder)
data[at:at + len(name)] = name
head = at - 32  # the name follows the fixed part of a file header
size = data[head + 5] | data[head + 6] << 8
check = zlib.crc32(bytes(data[head + 2:head + size])) & 0xFFFF
data[head:head + 2] = bytes([check & 0xFF, check >> 8])
open(path, 'wb').write(data)
PY
  start_installer prompt-names "$CASE_DIR/out" "$CASE_DIR/setup.exe"
  if prompt=$(wait_window "Enter password" 60); then
    sleep 0.5
    screenshot prompt-names-password
    read_window "Enter password" "$CASE_DIR/prompt.txt" 102
    send_keys "$prompt" Escape
  fi
  wait_program prompt-names 60 >/dev/null
  check "password prompt shown" test -n "${prompt:-}"
  check "the name is shown escaped ($(cat "$CASE_DIR/prompt.txt" 2>/dev/null | tr -d '\r' | tr '\n' ' '))" \
    contains "$CASE_DIR/prompt.txt" 'abc\\x1B\[7m\\x0D\\x0Acde\.txt'
  check "no raw control character in the prompt" not grep -q $'\x1b' "$CASE_DIR/prompt.txt"
  end_case
fi

# Existing files: Yes to All replaces all of them after one question, No to All keeps them.
if want replace; then
  begin_case replace
  make_installer "$CASE_DIR/setup.exe" "Silent=1\n" $PACK -- "$PAYLOAD/readme.txt" "$PAYLOAD/docs"
  for answer in yes-to-all no-to-all; do
    out=$CASE_DIR/$answer
    mkdir -p "$out/docs"
    echo old >"$out/readme.txt"
    echo old >"$out/docs/manual.txt"
    # A read-only file is replaced too (the move over it keeps the old file until it succeeds).
    chmod a-w "$out/docs/manual.txt"
    start_installer "replace-$answer" "$out" "$CASE_DIR/setup.exe"
    asked=0
    if prompt=$(wait_window "Confirm file replace" 60); then
      asked=1
      screenshot "replace-$answer"
      if [ $answer = yes-to-all ]; then send_keys "$prompt" alt+a; else send_keys "$prompt" alt+l; fi
      sleep 2
      wait_window "Confirm file replace" 1 >/dev/null && asked=2
    fi
    rc=$(wait_program "replace-$answer" 60)
    check "$answer: asked once (asked $asked)" equals "$asked" 1
    check "$answer: exit code 0 (got $rc)" equals "$rc" 0
    # readme.txt is the file asked about, docs/manual.txt the one the "All" answer covers.
    if [ $answer = yes-to-all ]; then
      check "$answer: asked file replaced" same_file "$PAYLOAD/readme.txt" "$out/readme.txt"
      check "$answer: later (read-only) file replaced" same_file "$PAYLOAD/docs/manual.txt" "$out/docs/manual.txt"
      check "$answer: no temporary file left" equals "$(find "$out" -type f | wc -l)" \
        "$(cd "$PAYLOAD" && find readme.txt docs -type f | wc -l)"
    else
      check "$answer: asked file kept" equals "$(cat "$out/readme.txt")" old
      check "$answer: later file kept" equals "$(cat "$out/docs/manual.txt")" old
    fi
  done
  end_case
fi

# A multi-volume installer whose second volume is missing: the prompt, Cancel, no success.
if want missing-volume; then
  begin_case missing-volume
  head -c 300000 /dev/urandom >"$CASE_DIR/big.bin"
  # The destination does not exist yet: the failed run made it, and removes it again.
  made=$CASE_DIR/made/App
  if ! make_installer "$CASE_DIR/setup.exe" "Path=$(script_path "$made")\n" -m0 --volume 200000 --old-naming -- "$CASE_DIR/big.bin"; then
    log "  skipped: $(cat "$CASE_DIR/setup.exe.create.log")"
  else
    find "$CASE_DIR" -maxdepth 1 -name 'setup*' ! -name setup.exe ! -name '*.log' ! -name '*.txt' -delete
    mkdir -p "$CASE_DIR/out"
    # Started from the dialog, not with /s: a run started with /s asks nobody.
    start_installer missing-volume "$CASE_DIR/out" "$CASE_DIR/setup.exe"
    win=$(wait_window "$TITLE" 60) && send_keys "$win" Return
    if prompt=$(wait_window "Next volume is required" 60); then
      screenshot missing-volume
      send_keys "$prompt" Escape
      # The entry left incomplete makes the run end with the error summary and the log.
      if box=$(wait_window Error 60); then
        screenshot missing-volume-summary
        read_window Error "$CASE_DIR/summary.txt" 65535 100
        send_keys "$box" Return
        if win=$(wait_window "$TITLE" 20); then
          sleep 0.5
          screenshot missing-volume-log
          send_keys "$win" Return
        fi
      fi
    fi
    rc=$(wait_program missing-volume 60)
    check "prompt shown" test -n "${prompt:-}"
    check "summary box" test -n "${box:-}"
    check "the summary names the missing part" contains "$CASE_DIR/summary.txt" "A part of the installer is missing"
    check "not reported as success (got $rc)" test "$rc" != 0
    check "ended by itself (got $rc)" test "$rc" != timeout
    check "partial file removed" absent "$made/big.bin"
    check "the destination folders the run made removed" absent "$CASE_DIR/made"
  fi
  end_case
fi

# A split installer whose second part the user points to in another folder: the third part,
# beside the first one, is found there without a second question (it was looked for only in the
# folder typed).
if want volume-beside-first; then
  begin_case volume-beside-first
  head -c 500000 /dev/urandom >"$CASE_DIR/big.bin"
  if ! make_installer "$CASE_DIR/setup.exe" "" -m0 --volume 200000 --old-naming -- "$CASE_DIR/big.bin"; then
    log "  skipped: $(cat "$CASE_DIR/setup.exe.create.log")"
  else
    mkdir -p "$CASE_DIR/other" "$CASE_DIR/out"
    mv "$CASE_DIR/setup.q00" "$CASE_DIR/other/"
    # Started from the dialog, not with /s: a run started with /s asks nobody.
    start_installer volume-beside-first "$CASE_DIR/out" "$CASE_DIR/setup.exe"
    win=$(wait_window "$TITLE" 60) && send_keys "$win" Return
    asked=0
    if prompt=$(wait_window "Next volume is required" 60); then
      asked=1
      screenshot volume-elsewhere
      # Browse has the focus; the name field is the next stop.
      send_keys "$prompt" Tab ctrl+a
      type_text "$prompt" "$(winpath "$CASE_DIR/other/setup.q00")"
      send_keys "$prompt" Return
      sleep 3
      wait_window "Next volume is required" 1 >/dev/null && asked=2
      # send_keys made $win the prompt's window: the start dialog is looked up again.
      finish_install "$(wait_window "$TITLE" 10)" 30 "$CASE_DIR/finish.txt"
    fi
    rc=$(wait_program volume-beside-first 60)
    check "asked once (asked $asked)" equals "$asked" 1
    check "exit code 0 (got $rc)" equals "$rc" 0
    check "the file across three parts extracted" same_file "$CASE_DIR/big.bin" "$CASE_DIR/out/big.bin"
  fi
  end_case
fi

# Streams and security data: the stub writes an entry's stream (Wine keeps it as a file named
# "name:stream" beside the file) and hands the entry's security descriptor to the system.
if want streams; then
  begin_case streams
  printf 'stream content\n' >"$CASE_DIR/stream.txt"
  sid='\x01\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00'  # S-1-1-0
  # Self-relative: owner and group S-1-1-0, a DACL with one entry allowing S-1-1-0 everything.
  printf '\x01\x00\x04\x80\x14\x00\x00\x00\x20\x00\x00\x00\x00\x00\x00\x00\x2c\x00\x00\x00'"$sid$sid"'\x02\x00\x1c\x00\x01\x00\x00\x00\x00\x00\x14\x00\xff\x01\x1f\x00'"$sid" >"$CASE_DIR/acl.bin"
  make_installer "$CASE_DIR/setup.exe" "" -m0 --stream "readme.txt:extra=$CASE_DIR/stream.txt" \
    --security "readme.txt=$CASE_DIR/acl.bin" -- "$PAYLOAD/readme.txt"
  mkdir -p "$CASE_DIR/out"
  start_installer streams "$CASE_DIR/out" "$CASE_DIR/setup.exe" /s
  rc=$(wait_program streams 60)
  check "exit code 0: descriptor accepted (got $rc)" equals "$rc" 0
  check "file extracted" same_file "$PAYLOAD/readme.txt" "$CASE_DIR/out/readme.txt"
  check "stream restored beside the file" same_file "$CASE_DIR/stream.txt" "$CASE_DIR/out/readme.txt:extra"
  # Wine keeps no copy of the descriptor but maps its DACL to the Unix mode: everything allowed
  # to everyone gives 777, where a file written without one gets 644 (as the stream file does).
  check "descriptor applied to the file (mode $(stat -c %a "$CASE_DIR/out/readme.txt"))" \
    equals "$(stat -c %a "$CASE_DIR/out/readme.txt")" 777
  end_case
fi

# qiz create run on Windows stores the security descriptors of real files (--save-security) and
# the installer made from them applies them. Wine derives a file's descriptor from its Unix mode
# and maps a descriptor it is given back to the mode, so a file others may not read comes back
# so, where extraction without a descriptor leaves it readable. Wine 8's stream search is a stub
# that finds no stream: here the default stream storing only shows that it lists none and fails
# nothing.
if want create-services; then
  begin_case create-services
  QIZ_EXE=$WINBUILD/qiz.exe
  check "qiz.exe built" test -e "$QIZ_EXE"
  mkdir -p "$CASE_DIR/src" "$CASE_DIR/with" "$CASE_DIR/without"
  printf 'private\n' >"$CASE_DIR/src/private.txt"
  printf 'public\n' >"$CASE_DIR/src/public.txt"
  chmod 600 "$CASE_DIR/src/private.txt"
  chmod 644 "$CASE_DIR/src/public.txt"
  sfx="--sfx=$(winpath "$STUB")"
  ( cd "$CASE_DIR" && timeout 120 "$WINE64" "$QIZ_EXE" create "$sfx" -m0 --save-security with.exe src >with.log 2>&1 )
  check "created with --save-security ($(cat "$CASE_DIR/with.log"))" test -s "$CASE_DIR/with.exe"
  ( cd "$CASE_DIR" && timeout 120 "$WINE64" "$QIZ_EXE" create "$sfx" -m0 without.exe src >without.log 2>&1 )
  check "created without ($(cat "$CASE_DIR/without.log"))" test -s "$CASE_DIR/without.exe"
  "$QIZ" list "$CASE_DIR/with.exe" >"$CASE_DIR/with.list" 2>&1
  "$QIZ" list "$CASE_DIR/without.exe" >"$CASE_DIR/without.list" 2>&1
  check "an ACL block behind the folder and each file" equals "$(grep -c '\[ACL\]' "$CASE_DIR/with.list")" 3
  check "none without --save-security" equals "$(grep -c '\[ACL\]' "$CASE_DIR/without.list")" 0
  check "no stream block (Wine lists no streams)" not contains "$CASE_DIR/with.list" '\[STM\]'
  for kind in with without; do
    start_installer create-services "$CASE_DIR/$kind" "$CASE_DIR/$kind.exe" /s
    rc=$(wait_program create-services 60)
    check "$kind: exit code 0 (got $rc)" equals "$rc" 0
    check "$kind: files extracted" same_file "$CASE_DIR/src/public.txt" "$CASE_DIR/$kind/src/public.txt"
  done
  others() { stat -c %A "$1" | cut -c8-10; }
  check "with: the private file stays closed to others ($(others "$CASE_DIR/with/src/private.txt"))" \
    equals "$(others "$CASE_DIR/with/src/private.txt")" "---"
  check "with: the public file stays readable by others ($(others "$CASE_DIR/with/src/public.txt"))" \
    contains <(others "$CASE_DIR/with/src/public.txt") r
  check "without: the private file gets the default, readable by others ($(others "$CASE_DIR/without/src/private.txt"))" \
    contains <(others "$CASE_DIR/without/src/private.txt") r
  end_case
fi

# qiz.exe create on names outside the ANSI code page, in a folder whose own name is one: the walk
# reads them through the wide calls and stores their Unicode names (a name that is not plain ASCII
# always has one); qiz.exe lists them with that flag and extracts them under the same names with
# the same bytes. The native tool reads the names back exactly.
if want create-unicode; then
  begin_case create-unicode
  QIZ_EXE=$WINBUILD/qiz.exe
  check "qiz.exe built" test -e "$QIZ_EXE"
  src=$CASE_DIR/src
  mkdir -p "$src/папка" "$CASE_DIR/out"
  printf 'cyrillic\n' >"$src/файл.txt"
  printf 'japanese\n' >"$src/日本.txt"
  printf 'inside a folder\n' >"$src/папка/ü.txt"
  printf 'plain\n' >"$src/plain.txt"
  run_qiz_exe() { name=$1; shift; ( cd "$CASE_DIR" && timeout 120 "$WINE64" "$QIZ_EXE" "$@" >"$name.log" 2>&1; echo $? >"$name.rc" ); }
  run_qiz_exe create create -m3 names.qiz src
  check "created: exit code 0 ($(cat "$CASE_DIR/create.log"))" equals "$(cat "$CASE_DIR/create.rc")" 0
  run_qiz_exe list list names.qiz
  check "listed: exit code 0" equals "$(cat "$CASE_DIR/list.rc")" 0
  check "listed: 4 files" contains "$CASE_DIR/list.log" '^4 files'
  check "listed: three entries and the folder carry a Unicode name" \
    equals "$(grep -Ec ' [^ ]*u[^ ]* +src\\' "$CASE_DIR/list.log")" 4
  # The native tool shows the stored names with its own separator.
  "$QIZ" list "$CASE_DIR/names.qiz" >"$CASE_DIR/native-list.log" 2>&1
  for name in 'src/файл.txt' 'src/日本.txt' 'src/папка' 'src/папка/ü.txt' 'src/plain.txt'; do
    check "stored as $name" contains "$CASE_DIR/native-list.log" " $name\$"
  done
  run_qiz_exe extract extract -o out names.qiz
  check "extracted: exit code 0 ($(tail -n 3 "$CASE_DIR/extract.log"))" equals "$(cat "$CASE_DIR/extract.rc")" 0
  for name in файл.txt 日本.txt папка/ü.txt plain.txt; do
    check "extracted $name with its bytes" same_file "$src/$name" "$CASE_DIR/out/src/$name"
  done
  check "no other name extracted ($(cd "$CASE_DIR/out" && find . | tr '\n' ' '))" \
    equals "$(cd "$CASE_DIR/out" && find . -mindepth 1 | wc -l)" 6
  # A Windows destination is joined to the entry names with backslashes: the message about a
  # file that cannot be made (a folder stands at its name) shows the whole path.
  mkdir -p "$CASE_DIR/outwin/src/plain.txt"
  run_qiz_exe extractwin extract -o "$(winpath "$CASE_DIR/outwin")" names.qiz src/plain.txt
  check "a Windows destination joined with backslashes ($(tail -n 2 "$CASE_DIR/extractwin.log"))" \
    contains "$CASE_DIR/extractwin.log" 'outwin\\src\\plain\.txt'
  check "no slash between the destination and the entry" not contains "$CASE_DIR/extractwin.log" 'outwin/'
  end_case
fi

# Names outside the ANSI code page given on qiz.exe's command line (the archive, the files to
# store, a mask, the destination): read as the system passes them, in UTF-16, they reach the disk
# and the archive unchanged instead of as '?'.
if want command-line-unicode; then
  begin_case command-line-unicode
  QIZ_EXE=$WINBUILD/qiz.exe
  printf 'japanese\n' >"$CASE_DIR/日本.txt"
  printf 'cyrillic\n' >"$CASE_DIR/файл.txt"
  run_qiz_exe() { name=$1; shift; ( cd "$CASE_DIR" && timeout 120 "$WINE64" "$QIZ_EXE" "$@" >"$name.log" 2>&1; echo $? >"$name.rc" ); }
  run_qiz_exe create create -m3 архив.qiz 日本.txt файл.txt
  check "created: exit code 0 ($(tail -n 2 "$CASE_DIR/create.log"))" equals "$(cat "$CASE_DIR/create.rc")" 0
  check "the archive has the name given" test -s "$CASE_DIR/архив.qiz"
  check "no name with '?' made ($(cd "$CASE_DIR" && ls | tr '\n' ' '))" test -z "$(find "$CASE_DIR" -name '*\?*')"
  "$QIZ" list "$CASE_DIR/архив.qiz" >"$CASE_DIR/native-list.log" 2>&1
  for name in 日本.txt файл.txt; do
    check "stored as $name" contains "$CASE_DIR/native-list.log" " $name\$"
  done
  run_qiz_exe list list архив.qiz
  check "listed by qiz.exe: exit code 0" equals "$(cat "$CASE_DIR/list.rc")" 0
  run_qiz_exe extract extract -o выход архив.qiz 日本.txt
  check "extracted: exit code 0 ($(tail -n 2 "$CASE_DIR/extract.log"))" equals "$(cat "$CASE_DIR/extract.rc")" 0
  check "the masked entry in the named destination, with its bytes" same_file "$CASE_DIR/日本.txt" "$CASE_DIR/выход/日本.txt"
  check "only the masked entry ($(cd "$CASE_DIR/выход" 2>/dev/null && ls | tr '\n' ' '))" \
    equals "$(find "$CASE_DIR/выход" -type f 2>/dev/null | wc -l)" 1
  end_case
fi

# qiz.exe extract -y over an existing file with an entry that fails its CRC (stored by our writer,
# then a byte of its data changed): the old file keeps its bytes and no temporary is left.
if want failed-replacement; then
  begin_case failed-replacement
  QIZ_EXE=$WINBUILD/qiz.exe
  mkdir -p "$CASE_DIR/out"
  for i in $(seq 1 3000); do echo "line $i of the new file"; done >"$CASE_DIR/new.txt"
  ( cd "$CASE_DIR" && "$QIZ" create -m0 damaged.qiz new.txt >create.log 2>&1 )
  python3 - "$CASE_DIR/damaged.qiz" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
at = data.find(b'line 1500 of')
assert at > 0
data[at] ^= 0x20
open(path, 'wb').write(data)
PY
  printf 'the old file\n' >"$CASE_DIR/out/new.txt"
  ( cd "$CASE_DIR" && timeout 120 "$WINE64" "$QIZ_EXE" extract -y -o out damaged.qiz >extract.log 2>&1; echo $? >extract.rc )
  check "exit code 3, damaged data (got $(cat "$CASE_DIR/extract.rc"))" equals "$(cat "$CASE_DIR/extract.rc")" 3
  check "the CRC failure is reported" contains "$CASE_DIR/extract.log" "CRC failed in new.txt"
  check "the old file keeps its bytes" equals "$(cat "$CASE_DIR/out/new.txt")" "the old file"
  check "no temporary left ($(cd "$CASE_DIR/out" && ls -a | tr '\n' ' '))" equals "$(find "$CASE_DIR/out" -mindepth 1 | wc -l)" 1
  end_case
fi

# Ctrl-C in the console during a long qiz.exe create and a long qiz.exe extract: the create stops,
# says so and leaves neither the archive nor a temporary; the extract removes the file it was
# writing. Both end with 255. Wine delivers console events only on a console it runs on a
# terminal: the programs run under `script`, and console_event_probe sends the event.
if want console-events; then
  begin_case console-events
  QIZ_EXE=$WINBUILD/qiz.exe
  CONSOLE_PROBE=$WINBUILD/ui/win32/console_event_probe.exe
  check "console_event_probe.exe built" test -e "$CONSOLE_PROBE"
  mkdir -p "$CASE_DIR/input" "$CASE_DIR/out"
  # 48 MB of words: seconds of work for the best level, and for PPM both ways.
  python3 - "$CASE_DIR/input/big.txt" <<'PY'
import random, sys
rng = random.Random(7)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9))) for _ in range(4000)]
with open(sys.argv[1], 'w') as f:
    size = 0
    while size < 48 << 20:
        line = ' '.join(rng.choice(words) for _ in range(12)) + '\n'
        f.write(line)
        size += len(line)
PY
  ( cd "$CASE_DIR" && "$QIZ" create --ppm -m3 slow.qiz input/big.txt >slow.log 2>&1 )
  # in_console NAME DELAY_MS ARGUMENT...: qiz.exe with the arguments, Ctrl-C after the delay.
  in_console() {
    name=$1
    delay=$2
    shift 2
    ( cd "$CASE_DIR" && timeout 300 script -qec "$(printf '%q ' "$WINE64" "$CONSOLE_PROBE" "$delay" "$QIZ_EXE" "$@")" \
        /dev/null >"$name.raw" 2>&1; echo $? >"$name.rc" )
    # The console's cursor codes out, so that the text can be searched.
    sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' "$CASE_DIR/$name.raw" | tr -d '\r' >"$CASE_DIR/$name.log"
  }
  in_console create 4000 create -m5 big.qiz input/big.txt
  check "create: the event was sent ($(tr '\n' ' ' <"$CASE_DIR/create.log"))" contains "$CASE_DIR/create.log" sent
  check "create: exit code 255 (got $(cat "$CASE_DIR/create.rc"))" equals "$(cat "$CASE_DIR/create.rc")" 255
  check "create: says it was interrupted" contains "$CASE_DIR/create.log" "interrupted"
  check "create: no archive and no temporary left ($(cd "$CASE_DIR" && ls | tr '\n' ' '))" \
    test -z "$(find "$CASE_DIR" -maxdepth 1 \( -name 'big.qiz*' -o -name '*.tmp' \))"
  in_console extract 4000 extract -y -o out slow.qiz
  check "extract: the event was sent ($(tr '\n' ' ' <"$CASE_DIR/extract.log"))" contains "$CASE_DIR/extract.log" sent
  check "extract: exit code 255 (got $(cat "$CASE_DIR/extract.rc"))" equals "$(cat "$CASE_DIR/extract.rc")" 255
  check "extract: no partial file left ($(cd "$CASE_DIR/out" && find . -mindepth 1 | tr '\n' ' '))" \
    test -z "$(find "$CASE_DIR/out" -type f)"
  end_case
fi

# A license: the dialog shows it; Decline ends the run with 255 and nothing extracted; Accept
# goes on to the start dialog, whose Install extracts.
if want license; then
  begin_case license
  make_installer "$CASE_DIR/setup.exe" 'License=Terms of use\n{\nYou may install this demo.\n}\n' $PACK -- "$PAYLOAD/readme.txt"
  mkdir -p "$CASE_DIR/declined" "$CASE_DIR/accepted"
  start_installer license-decline "$CASE_DIR/declined" "$CASE_DIR/setup.exe"
  if win=$(wait_window "Terms of use" 60); then
    sleep 0.5
    screenshot license
    read_window "Terms of use" "$CASE_DIR/license.txt" 101 sel:101
    send_keys "$win" Escape
  fi
  rc=$(wait_program license-decline 30)
  check "license dialog shown" test -n "${win:-}"
  check "license text shown" contains "$CASE_DIR/license.txt" "You may install this demo."
  check "license text not selected" grep -Eq '^sel 101: ([0-9]+) \1 [1-9]' "$CASE_DIR/license.txt"
  check "declined: exit code 255 (got $rc)" equals "$rc" 255
  check "declined: nothing extracted" absent "$CASE_DIR/declined/readme.txt"

  accepted=
  start_installer license-accept "$CASE_DIR/accepted" "$CASE_DIR/setup.exe"
  if win=$(wait_window "Terms of use" 60); then
    send_keys "$win" Return
    if start=$(wait_window "$TITLE" 30); then
      accepted=1
      sleep 0.5
      send_keys "$start" Return
      finish_install "$start" 30 "$CASE_DIR/finish.txt"
    fi
  fi
  rc=$(wait_program license-accept 60)
  check "accepted: start dialog followed" test -n "$accepted"
  check "accepted: exit code 0 (got $rc)" equals "$rc" 0
  check "accepted: files extracted" same_file "$PAYLOAD/readme.txt" "$CASE_DIR/accepted/readme.txt"
  end_case
fi

# TempMode with Setup: extraction into a new "QizSFX" folder, the setup program runs there with
# "sfxname" set and is waited for, and the folder is removed afterwards.
if want tempmode; then
  begin_case tempmode
  cp "$PROBE" "$CASE_DIR/setup_probe.exe"
  report=$(script_path "$CASE_DIR/report.txt")
  make_installer "$CASE_DIR/setup.exe" "Silent=1\nTempMode\nSetup=setup_probe.exe $report\n" $PACK -- "$CASE_DIR/setup_probe.exe" "$PAYLOAD/readme.txt"
  start_installer tempmode "$CASE_DIR" "$CASE_DIR/setup.exe"
  rc=$(wait_program tempmode 90)
  check "exit code 0 (got $rc)" equals "$rc" 0
  check "setup program ran" test -s "$CASE_DIR/report.txt"
  check "sfxname reached it" contains "$CASE_DIR/report.txt" "sfxname=.*setup.exe"
  check "ran in a QizSFX folder" contains "$CASE_DIR/report.txt" 'folder=.*QizSFX[0-9]'
  check "was waited for" contains "$CASE_DIR/report.txt" "folderKept=1"
  temp=$(sed -n 's/^folder=//p' "$CASE_DIR/report.txt" 2>/dev/null | tr -d '\r')
  if [ -n "$temp" ]; then
    unix=$(unix_path "$temp")
    check "temporary folder's parent found (${unix%/*})" test -d "${unix%/*}"
    check "temporary folder removed ($unix)" absent "$unix"
  fi
  end_case
fi

# Names no disk file can carry, put into the archive by renaming placeholders of the same length
# (the header check value is recomputed): climbing, drive, server and root prefixes land below
# the destination; device names are refused, which fails the installation, and what it created
# is removed again. Nothing appears outside the destination folder.
if want hostile-names; then
  begin_case hostile-names
  mkdir -p "$CASE_DIR/src" "$CASE_DIR/out" "$CASE_DIR/devices"
  # make_hostile OUTPUT NAME...: an installer whose entries carry the given names.
  make_hostile() {
    output=$1
    shift
    placeholders=()
    for i in $(seq 0 $(($# - 1))); do
      ph=$(printf 'placeholder%02d.tx' "$i")
      printf '%s' "${@:$((i + 1)):1}" >"$CASE_DIR/src/$ph"
      placeholders+=("$CASE_DIR/src/$ph")
    done
    make_installer "$output" "Silent=1\n" -m0 -- "${placeholders[@]}"
    rm -f "$CASE_DIR"/src/placeholder*
    python3 - "$output" "$@" <<'PY'
import sys, zlib
path, names = sys.argv[1], sys.argv[2:]
data = bytearray(open(path, 'rb').read())
for i, name in enumerate(names):
    placeholder = b'placeholder%02d.tx' % i
    at = data.rfind(placeholder)
    assert at > 0 and len(name) == len(placeholder), name
    data[at:at + len(placeholder)] = name.encode()
    head = at - 32  # the name follows the fixed part of a file header
    size = data[head + 5] | data[head + 6] << 8
    check = zlib.crc32(bytes(data[head + 2:head + size])) & 0xFFFF
    data[head:head + 2] = bytes([check & 0xFF, check >> 8])
open(path, 'wb').write(data)
PY
  }
  make_hostile "$CASE_DIR/prefixes.exe" '..\..\evil01.txt' 'C:\xx\evil02.txt' '\\s\h\evil03.txt' '\abcd\evil04.txt'
  make_hostile "$CASE_DIR/devices.exe" 'device12\CON.txt' 'device123456\AUX' 'NUL\xx\evil5.txt' 'normal-file-3.tx'
  start_installer hostile-names "$CASE_DIR/out" "$CASE_DIR/prefixes.exe"
  rc=$(wait_program hostile-names 30)
  check "prefixes: exit code 0 (got $rc)" equals "$rc" 0
  check "climbing name kept inside" contains "$CASE_DIR/out/evil01.txt" 'evil01'
  check "drive prefix dropped" contains "$CASE_DIR/out/xx/evil02.txt" 'evil02'
  check "server and share dropped" contains "$CASE_DIR/out/evil03.txt" 'evil03'
  check "root prefix dropped" contains "$CASE_DIR/out/abcd/evil04.txt" 'evil04'

  start_installer hostile-devices "$CASE_DIR/devices" "$CASE_DIR/devices.exe"
  # The refused names are summed up in an error box; the log then stays open until Close.
  box=$(wait_window Error 60) && send_keys "$box" Return
  if win=$(wait_window "$TITLE" 20); then
    sleep 1
    screenshot hostile-names-log
    read_window "$TITLE" "$CASE_DIR/log.txt" 103
    send_keys "$win" Return
  fi
  rc=$(wait_program hostile-devices 30)
  check "refusals summed up in an error box" test -n "$box"
  check "exit code 9, files not created (got $rc)" equals "$rc" 9
  check "device names refused" test -z "$(find "$CASE_DIR/devices" -iname 'con.txt' -o -iname aux -o -iname 'evil5.txt')"
  check "the plain file was extracted" contains "$CASE_DIR/log.txt" "Extracting normal-file-3.tx"
  check "the failed installation removed what it created" contains "$CASE_DIR/log.txt" "what it created was removed (files: 1"
  check "nothing of it left ($(cd "$CASE_DIR/devices" && find . -mindepth 1 | tr '\n' ' '))" \
    test -z "$(find "$CASE_DIR/devices" -mindepth 1)"
  check "nothing written outside the destination" test -z "$(find "$WINEPREFIX/drive_c" "$CASE_DIR" -path "$CASE_DIR/out" -prune -o -name 'evil*' -print)"
  end_case
fi

# Stream names that would lead away from the file they belong to: climbing onto a file beside the
# destination, a path separator, a drive prefix, a second ':' naming another stream type, the
# file's own data and a device name. They are put into the archive by renaming placeholder
# streams of the same length (the header check value is recomputed). Each one is refused and
# reported, nothing appears or changes outside the destination, and the failed installation
# removes the file it wrote.
if want hostile-streams; then
  begin_case hostile-streams
  mkdir -p "$CASE_DIR/src" "$CASE_DIR/out"
  printf 'legitimate stream\n' >"$CASE_DIR/src/good.bin"
  printf 'keep me\n' >"$CASE_DIR/victim.txt"
  hostile=(':..\..\..\evil1' ':..\..\..\victim.txt' ':sub/evil2' ':C:\evil3' ':evil4:$INDEX_ALLOCATION'
    '::$DATA' ':CON')
  streams=(--stream "readme.txt:good=$CASE_DIR/src/good.bin")
  for i in "${!hostile[@]}"; do
    # ":p<i>xxx", as long as the name it stands for.
    ph=$(printf ':p%d%*s' "$i" $((${#hostile[$i]} - 3)) '' | tr ' ' x)
    printf 'hostile stream %d\n' "$i" >"$CASE_DIR/src/content$i.bin"
    streams+=(--stream "readme.txt:${ph#:}=$CASE_DIR/src/content$i.bin")
  done
  make_installer "$CASE_DIR/setup.exe" "Silent=1\n" -m0 "${streams[@]}" -- "$PAYLOAD/readme.txt"
  python3 - "$CASE_DIR/setup.exe" "${hostile[@]}" <<'PY'
import sys, zlib
path, names = sys.argv[1], sys.argv[2:]
data = bytearray(open(path, 'rb').read())
for i, name in enumerate(names):
    placeholder = (':p%d' % i).ljust(len(name), 'x').encode('utf-16-le')
    at = data.rfind(placeholder)
    head = at - 35  # the stream name follows the fixed part of the header and the block name
    assert at > 0 and data[head + 2] == 0x7A and data[head + 32:head + 35] == b'STM', name
    data[at:at + len(placeholder)] = name.encode('utf-16-le')
    size = data[head + 5] | data[head + 6] << 8
    check = zlib.crc32(bytes(data[head + 2:head + size])) & 0xFFFF
    data[head:head + 2] = bytes([check & 0xFF, check >> 8])
open(path, 'wb').write(data)
PY
  start_installer hostile-streams "$CASE_DIR/out" "$CASE_DIR/setup.exe"
  box=$(wait_window Error 60) && send_keys "$box" Return
  if win=$(wait_window "$TITLE" 20); then
    sleep 1
    screenshot hostile-streams-log
    read_window "$TITLE" "$CASE_DIR/log.txt" 103
    send_keys "$win" Return
  fi
  rc=$(wait_program hostile-streams 30)
  check "refusals summed up in an error box" test -n "$box"
  check "exit code 3 (got $rc)" equals "$rc" 3
  check "every hostile name reported ($(grep -c 'Cannot create readme.txt:' "$CASE_DIR/log.txt" 2>/dev/null))" \
    equals "$(grep -c 'Cannot create readme.txt:' "$CASE_DIR/log.txt" 2>/dev/null)" "${#hostile[@]}"
  # The refusals fail the installation: the file it wrote goes again (Wine keeps a written
  # stream as a file of its own, which may stay; the legitimate stream alone is the streams case).
  check "the failed installation removed what it created" contains "$CASE_DIR/log.txt" "what it created was removed"
  check "the file removed again" absent "$CASE_DIR/out/readme.txt"
  listing=$(cd "$CASE_DIR/out" && find . -mindepth 1 | sort | tr '\n' ' ')
  check "nothing else in the destination ($listing)" test -z "$(printf '%s' "$listing" | sed 's|./readme.txt:good ||')"
  check "the file beside the destination unchanged" equals "$(cat "$CASE_DIR/victim.txt")" "keep me"
  check "nothing written outside the destination" \
    test -z "$(find / "$WORK" -maxdepth 1 -name '*evil*'; find "$WINEPREFIX/drive_c" "$CASE_DIR" -path "$CASE_DIR/out" -prune -o -name '*evil*' -print)"
  end_case
fi

# Setup launch from the script: a missing pre-setup program is skipped, an existing one runs
# before extraction and is waited for; the setup program gets its quoted arguments as the script
# wrote them, then the command tail with the silent switch, and sees "sfxname"; an ".exe" setup
# program of a normal run is not waited for.
if want setup; then
  begin_case setup
  cp "$PROBE" "$CASE_DIR/setup_probe.exe"
  mkdir -p "$CASE_DIR/out"
  pre=$(script_path "$CASE_DIR/presetup.txt")
  report=$(script_path "$CASE_DIR/setup.txt")
  make_installer "$CASE_DIR/setup.exe" "Presetup=no_such_program.exe\nPresetup=\"$(script_path "$CASE_DIR/setup_probe.exe")\" $pre\nSetup=\"setup_probe.exe\" $report \"two words\"\n" \
    $PACK -- "$CASE_DIR/setup_probe.exe" "$PAYLOAD/readme.txt"
  start_installer setup "$CASE_DIR/out" "$CASE_DIR/setup.exe" /s tail
  rc=$(wait_program setup 60)
  check "exit code 0 (got $rc)" equals "$rc" 0
  check "pre-setup program ran and was waited for" test -s "$CASE_DIR/presetup.txt"
  check "pre-setup ran in the destination" contains "$CASE_DIR/presetup.txt" 'folder=.*out'
  check "files extracted" same_file "$PAYLOAD/readme.txt" "$CASE_DIR/out/readme.txt"
  check "setup program not waited for" absent "$CASE_DIR/setup.txt"
  for _ in $(seq 1 40); do [ -s "$CASE_DIR/setup.txt" ] && break; sleep 0.25; done
  check "setup program ran" test -s "$CASE_DIR/setup.txt"
  check "four arguments" contains "$CASE_DIR/setup.txt" '^arguments=4'
  check "quoted argument kept whole" contains "$CASE_DIR/setup.txt" '^arg2=two words'
  check "command tail with the switch" contains "$CASE_DIR/setup.txt" '^arg3=/s'
  check "command tail after it" contains "$CASE_DIR/setup.txt" '^arg4=tail'
  check "sfxname reached it" contains "$CASE_DIR/setup.txt" "sfxname=.*setup.exe"
  check "ran in the destination" contains "$CASE_DIR/setup.txt" 'folder=.*out'
  end_case
fi

# The finishing actions on the Win32 runtime, one by one: setup programs through the shell with
# their arguments, tail, environment and waits; remembered folders; shortcuts; Delete; the
# temporary folder.
if want setup-actions; then
  begin_case setup-actions
  if [ ! -e "$WINBUILD/setup_actions_probe.exe" ]; then
    log "  skipped: $WINBUILD/setup_actions_probe.exe is not built"
  else
    start_program setup-actions "$WINBUILD/setup_actions_probe.exe" "$(winpath "$CASE_DIR")"
    rc=$(wait_program setup-actions 120)
    sed 's/^/    /' "$WORK/setup-actions.out" >&2
    check "every check passed (exit code $rc)" equals "$rc" 0
  fi
  end_case
fi

# Unattended deployment: /s from the command line asks nobody and shows nothing modal; the run
# ends by itself (a box would hold it until the timeout) with its exit code and its log file.
# The password comes from a file or a variable, /D= picks the folder, /x starts no program,
# /progress shows only the dialog with its progress, /? shows the switches.
if want unattended; then
  begin_case unattended
  cp "$PROBE" "$CASE_DIR/setup_probe.exe"
  report=$(script_path "$CASE_DIR/setup.txt")
  license='License=Terms\n{\nYou may install this.\n}\n'
  make_installer "$CASE_DIR/secret.exe" "" $PACK -p secret -- "$PAYLOAD/readme.txt" "$PAYLOAD/docs"
  make_installer "$CASE_DIR/setup.exe" "${license}Setup=setup_probe.exe $report\n" $PACK -- "$CASE_DIR/setup_probe.exe" "$PAYLOAD/readme.txt"
  make_installer "$CASE_DIR/missing.exe" "Setup=no_such_setup.exe\n" $PACK -- "$PAYLOAD/readme.txt"
  printf 'secret\r\n' >"$CASE_DIR/pw.txt"
  printf 'wrong\n' >"$CASE_DIR/wrong.txt"
  mkdir -p "$CASE_DIR/nopw" "$CASE_DIR/file" "$CASE_DIR/env" "$CASE_DIR/wrong" "$CASE_DIR/x" "$CASE_DIR/missing" \
    "$CASE_DIR/progress" "$CASE_DIR/dest"
  log_of() { winpath "$CASE_DIR/$1.log"; }

  start_installer nopw "$CASE_DIR/nopw" "$CASE_DIR/secret.exe" /s "/log=$(log_of nopw)"
  rc=$(wait_program nopw 60)
  check "no password: ended by itself with 2 (got $rc)" equals "$rc" 2
  check "no password: the reason in the log file" contains "$CASE_DIR/nopw.log" "error: A password is needed"
  check "no password: the exit code in the log file" contains "$CASE_DIR/nopw.log" "^exit code 2"
  check "no password: nothing extracted" absent "$CASE_DIR/nopw/readme.txt"

  # /D= is last and takes the folder with its blanks.
  start_installer file "$CASE_DIR/file" "$CASE_DIR/secret.exe" /s "/password-file=$(winpath "$CASE_DIR/pw.txt")" \
    "/log=$(log_of file)" "/D=$(winpath "$CASE_DIR/dest")\\Program Files\\App"
  rc=$(wait_program file 60)
  check "password file: exit code 0 (got $rc)" equals "$rc" 0
  check "password file: extracted into the /D= folder" same_file "$PAYLOAD/docs/manual.txt" "$CASE_DIR/dest/Program Files/App/docs/manual.txt"
  check "password file: not into the current folder" absent "$CASE_DIR/file/readme.txt"
  check "password file: the log lists the files" contains "$CASE_DIR/file.log" "^Extracting readme.txt"
  check "password file: the log ends with exit code 0" contains "$CASE_DIR/file.log" "^exit code 0"

  ( export QIZ_TEST_PW=secret; start_installer env "$CASE_DIR/env" "$CASE_DIR/secret.exe" /s /password-env=QIZ_TEST_PW )
  rc=$(wait_program env 60)
  check "password variable: exit code 0 (got $rc)" equals "$rc" 0
  check "password variable: files extracted" same_file "$PAYLOAD/docs/manual.txt" "$CASE_DIR/env/docs/manual.txt"

  start_installer wrong "$CASE_DIR/wrong" "$CASE_DIR/secret.exe" /s "/password-file=$(winpath "$CASE_DIR/wrong.txt")" "/log=$(log_of wrong)"
  rc=$(wait_program wrong 60)
  check "wrong password: ended by itself with 3 (got $rc)" equals "$rc" 3
  check "wrong password: the CRC failure in the log file" contains "$CASE_DIR/wrong.log" "error: CRC failed in the encrypted file"

  start_installer missing "$CASE_DIR/missing" "$CASE_DIR/missing.exe" /s "/log=$(log_of missing)"
  rc=$(wait_program missing 60)
  check "missing setup program: ended by itself with 10 (got $rc)" equals "$rc" 10
  check "missing setup program: in the log file" contains "$CASE_DIR/missing.log" "error: Cannot start the setup program no_such_setup.exe"
  check "missing setup program: files still extracted" same_file "$PAYLOAD/readme.txt" "$CASE_DIR/missing/readme.txt"

  # The license counts as accepted; /x extracts without starting the setup program.
  start_installer x "$CASE_DIR/x" "$CASE_DIR/setup.exe" /s /x
  rc=$(wait_program x 60)
  sleep 2
  check "extract only: exit code 0 (got $rc)" equals "$rc" 0
  check "extract only: files extracted" same_file "$PAYLOAD/readme.txt" "$CASE_DIR/x/readme.txt"
  check "extract only: setup program not started" absent "$CASE_DIR/setup.txt"

  start_installer progress "$CASE_DIR/progress" "$CASE_DIR/setup.exe" /progress
  # The dialog shows while it extracts and closes by itself; a small payload may pass quickly.
  if win=$(wait_window "$TITLE" 10); then screenshot unattended-progress; fi
  rc=$(wait_program progress 60)
  check "progress only: exit code 0 (got $rc)" equals "$rc" 0
  check "progress only: files extracted without the license dialog" same_file "$PAYLOAD/readme.txt" "$CASE_DIR/progress/readme.txt"
  for _ in $(seq 1 40); do [ -s "$CASE_DIR/setup.txt" ] && break; sleep 0.25; done
  check "progress only: setup program started" test -s "$CASE_DIR/setup.txt"

  start_installer usage "$CASE_DIR" "$CASE_DIR/setup.exe" "/?"
  if box=$(wait_window "Installer options" 30); then
    sleep 0.5
    screenshot usage
    read_window "Installer options" "$CASE_DIR/usage.txt" 65535 100
    send_keys "$box" Return
  fi
  rc=$(wait_program usage 30)
  check "usage: box shown" test -n "${box:-}"
  check "usage: lists /D=" contains "$CASE_DIR/usage.txt" "/D=FOLDER"
  check "usage: exit code 0 (got $rc)" equals "$rc" 0
  end_case
fi

# Every user cancel ends quietly with 255: Cancel in the password prompt is no wrong password,
# Cancel in the replace prompt leaves no dialog behind.
if want cancel-prompts; then
  begin_case cancel-prompts
  make_installer "$CASE_DIR/secret.exe" "Silent=1\n" $PACK -p secret -- "$PAYLOAD/readme.txt"
  make_installer "$CASE_DIR/setup.exe" "Silent=1\n" $PACK -- "$PAYLOAD/readme.txt"
  mkdir -p "$CASE_DIR/password" "$CASE_DIR/replace"
  start_installer cancel-password "$CASE_DIR/password" "$CASE_DIR/secret.exe"
  if prompt=$(wait_window "Enter password" 60); then send_keys "$prompt" Escape; fi
  rc=$(wait_program cancel-password 30)
  check "password prompt shown" test -n "${prompt:-}"
  check "password cancelled: exit code 255 (got $rc)" equals "$rc" 255
  check "password cancelled: nothing extracted" absent "$CASE_DIR/password/readme.txt"

  echo old >"$CASE_DIR/replace/readme.txt"
  start_installer cancel-replace "$CASE_DIR/replace" "$CASE_DIR/setup.exe"
  if prompt=$(wait_window "Confirm file replace" 60); then send_keys "$prompt" Escape; fi
  rc=$(wait_program cancel-replace 30)
  check "replace prompt shown" test -n "${prompt:-}"
  check "replace cancelled: ended by itself with 255 (got $rc)" equals "$rc" 255
  check "replace cancelled: the file kept" equals "$(cat "$CASE_DIR/replace/readme.txt")" old
  end_case
fi

# The setup program is the installation's own step: one that cannot be started is reported by
# the installer (not the system's box) with exit code 10; the code of one the run waited for
# (TempMode) is the run's.
if want setup-outcomes; then
  begin_case setup-outcomes
  cp "$PROBE" "$CASE_DIR/setup_probe.exe"
  report=$(script_path "$CASE_DIR/setup.txt")
  make_installer "$CASE_DIR/missing.exe" "Setup=no_such_setup.exe\n" $PACK -- "$PAYLOAD/readme.txt"
  make_installer "$CASE_DIR/waited.exe" "Silent=1\nTempMode\nSetup=setup_probe.exe $report exit=7\n" $PACK -- "$CASE_DIR/setup_probe.exe"
  mkdir -p "$CASE_DIR/out"
  start_installer setup-missing "$CASE_DIR/out" "$CASE_DIR/missing.exe"
  if win=$(wait_window "$TITLE" 60); then
    send_keys "$win" Return
    finish_install "$win" 30 "$CASE_DIR/finish.txt"
    if box=$(wait_window Error 30); then
      sleep 0.5
      screenshot setup-not-started
      read_window Error "$CASE_DIR/box.txt" 65535 100
      send_keys "$box" Return
    fi
  fi
  rc=$(wait_program setup-missing 30)
  check "our box names the program" contains "$CASE_DIR/box.txt" "Cannot start the setup program no_such_setup.exe"
  check "exit code 10 (got $rc)" equals "$rc" 10
  start_installer setup-waited "$CASE_DIR" "$CASE_DIR/waited.exe"
  rc=$(wait_program setup-waited 90)
  check "waited setup program ran" test -s "$CASE_DIR/setup.txt"
  check "its exit code passed on: 7 (got $rc)" equals "$rc" 7
  end_case
fi

# Publishers sign their installers: a signed installer still finds its archive, and the
# signature verifies.
if want signed; then
  begin_case signed
  make_installer "$CASE_DIR/setup.exe" "" $PACK -- "$PAYLOAD/readme.txt" "$PAYLOAD/docs"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Qiz test publisher" \
    -keyout "$CASE_DIR/key.pem" -out "$CASE_DIR/cert.pem" >/dev/null 2>&1
  osslsigncode sign -certs "$CASE_DIR/cert.pem" -key "$CASE_DIR/key.pem" -n "Qiz test installer" \
    -in "$CASE_DIR/setup.exe" -out "$CASE_DIR/signed.exe" >"$CASE_DIR/sign.log" 2>&1
  check "signed" test -s "$CASE_DIR/signed.exe"
  check "signature verifies" verify_signature "$CASE_DIR/signed.exe" "$CASE_DIR/cert.pem"
  # The archive behind the stub is covered by the signature: one changed byte in it is caught.
  python3 - "$CASE_DIR/signed.exe" "$CASE_DIR/tampered.exe" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.index(b'Qiz!\x1a\x07') + 200
data[at] ^= 0xFF
open(sys.argv[2], 'wb').write(data)
PY
  check "changed archive fails verification" not verify_signature "$CASE_DIR/tampered.exe" "$CASE_DIR/cert.pem"
  check "on its digest" contains "$CASE_DIR/tampered.exe.verify.log" MISMATCH
  mkdir -p "$CASE_DIR/out"
  start_installer signed "$CASE_DIR/out" "$CASE_DIR/signed.exe" /s
  rc=$(wait_program signed 60)
  check "exit code 0 (got $rc)" equals "$rc" 0
  check "files extracted" same_file "$PAYLOAD/docs/manual.txt" "$CASE_DIR/out/docs/manual.txt"
  end_case
fi

# A script saved as UTF-8 (title, text, destination beyond ASCII) shows its characters, not
# mojibake; the text view without a browser decodes entities and breaks lines at block tags, and
# keeps the lines of a plain text. Wine's ANSI code page here is 1252.
if want texts; then
  begin_case texts
  e=$(printf '\xc3\xa9')  # é in UTF-8
  make_installer "$CASE_DIR/html.exe" "Title=Caf${e} Notes setup\nPath=$(script_path "$CASE_DIR")\\\\Caf${e} Notes\nText\n{\n<h1>Caf${e} Notes</h1><p>Terms &amp; conditions &copy; 2026.</p>\n<table><tr><td>Version</td><td>3.0.1</td></tr></table>\n}\n" $PACK -- "$PAYLOAD/readme.txt"
  make_installer "$CASE_DIR/plain.exe" "Title=Plain notes\nText\n{\nFirst line\nsecond line\n\nA new paragraph & more.\n}\n" $PACK -- "$PAYLOAD/readme.txt"
  start_installer texts-html "$CASE_DIR" "$CASE_DIR/html.exe"
  if win=$(wait_window "Caf${e} Notes setup" 60); then
    sleep 1
    screenshot texts-utf8-html
    read_window "Caf${e} Notes setup" "$CASE_DIR/html.txt" 103 101
    send_keys "$win" Escape
  fi
  rc=$(wait_program texts-html 30)
  start_installer texts-plain "$CASE_DIR" "$CASE_DIR/plain.exe"
  if plain=$(wait_window "Plain notes" 60); then
    sleep 1
    screenshot texts-plain
    read_window "Plain notes" "$CASE_DIR/plain.txt" 103
    send_keys "$plain" Escape
  fi
  rc2=$(wait_program texts-plain 30)
  for f in html plain; do [ -f "$CASE_DIR/$f.txt" ] && tr -d '\r' <"$CASE_DIR/$f.txt" >"$CASE_DIR/$f.lines"; done
  # The controls' texts come in the ANSI code page: compared byte for byte.
  contains_bytes() { LC_ALL=C grep -q -- "$2" "$1" 2>/dev/null; }
  ansi_e=$(printf '\xe9')
  check "title shown as written" test -n "${win:-}"
  check "destination folder as written" contains_bytes "$CASE_DIR/html.lines" "^101: .*Caf${ansi_e} Notes\$"
  check "heading on its own line" contains_bytes "$CASE_DIR/html.lines" "^103: Caf${ansi_e} Notes\$"
  check "entities decoded" contains_bytes "$CASE_DIR/html.lines" "Terms & conditions $(printf '\xa9') 2026."
  check "table cells apart" contains_bytes "$CASE_DIR/html.lines" "Version$(printf '\t')3.0.1"
  check "cancelled: 255 (got $rc)" equals "$rc" 255
  check "plain: single line break kept" contains_bytes "$CASE_DIR/plain.lines" "^103: First line\$"
  check "plain: blank line kept" equals "$(grep -A2 '^second line$' "$CASE_DIR/plain.lines" 2>/dev/null | tr '\n' '|')" \
    "second line||A new paragraph & more.|"
  check "plain: '&' kept" contains_bytes "$CASE_DIR/plain.lines" "A new paragraph & more."
  check "plain cancelled: 255 (got $rc2)" equals "$rc2" 255
  end_case
fi

# Browse opens at the destination (the nearest folder of it that exists) and keeps the product
# folder of the script's Path below the folder chosen; the destination list shows several rows.
if want browse; then
  begin_case browse
  # On drive C: of the prefix; a folder remembered for the Path (SavePath) makes a second row.
  rm -rf "$WINEPREFIX/drive_c/qizbrowse"
  mkdir -p "$WINEPREFIX/drive_c/qizbrowse/apps"
  "$WINE64" reg add 'HKCU\Software\Morvek SFX' /v 'C%%qizbrowse%apps%Notes Suite' /d 'C:\qizbrowse\saved' /f >/dev/null 2>&1
  make_installer "$CASE_DIR/setup.exe" "SavePath\nPath=C:\\\\qizbrowse\\\\apps\\\\Notes Suite\n" $PACK -- "$PAYLOAD/readme.txt"
  start_installer browse "$CASE_DIR" "$CASE_DIR/setup.exe"
  if win=$(wait_window "$TITLE" 60); then
    sleep 0.5
    send_keys "$win" alt+d alt+Down
    sleep 0.5
    screenshot destination-list
    send_keys "$win" Escape
    read_window "$TITLE" "$CASE_DIR/list.txt" drop:101 101
    send_keys "$win" alt+w
    browser=
    for _ in $(seq 1 80); do
      browser=$(xdotool search --onlyvisible --name '^Browse' 2>/dev/null | head -n 1)
      [ -n "$browser" ] && break
      sleep 0.25
    done
    if [ -n "$browser" ]; then
      sleep 1
      screenshot browse-start
      send_keys "$browser" Return
      sleep 1
    fi
    read_window "$TITLE" "$CASE_DIR/dest.txt" 101
    screenshot browse-chosen
    win=$(wait_window "$TITLE" 5) && send_keys "$win" Escape
  fi
  rc=$(wait_program browse 30)
  check "folder browser shown" test -n "${browser:-}"
  # Wine 8's browser expands the tree towards the folder it is opened at, but selects only what
  # its pidl comparison finds (the drive level at most here); the folder chosen (OK on what is
  # selected) gets the product folder.
  check "the folder chosen keeps the product folder" contains "$CASE_DIR/dest.txt" '^101: .*\\Notes Suite$'
  rm -rf "$WINEPREFIX/drive_c/qizbrowse"
  check "cancelled: 255 (got $rc)" equals "$rc" 255
  read -r _ _ dropped row rows <"$CASE_DIR/list.txt" 2>/dev/null
  check "the remembered folder in the box" contains "$CASE_DIR/list.txt" '^101: C:.qizbrowse.saved$'
  check "two rows in the destination list (${rows:-none})" equals "${rows:-0}" 2
  check "the dropped list shows both ($dropped pixels, rows of $row)" test "${dropped:-0}" -ge $((2 * ${row:-100}))
  "$WINE64" reg delete 'HKCU\Software\Morvek SFX' /f >/dev/null 2>&1
  end_case
fi

# Translations: a right-to-left one reads the text area right to left and the destination box
# left to right (a path once read reversed); a label whose translation is longer than its line
# (the German password prompt, written as UTF-8 and converted to the code page its file names)
# wraps, and the prompt grows with it instead of clipping the text.
if want translations; then
  begin_case translations
  printf '50a17ae8="RTL"\r\n' >"$CASE_DIR/rtl.txt"
  make_installer "$CASE_DIR/rtl.exe" "" $PACK --messages "$CASE_DIR/rtl.txt" -- "$PAYLOAD/readme.txt"
  start_installer translations-rtl "$CASE_DIR" "$CASE_DIR/rtl.exe"
  if win=$(wait_window "$TITLE" 60); then
    sleep 1
    screenshot rtl-start-dialog
    read_window "$TITLE" "$CASE_DIR/rtl-styles.txt" ex:103 ex:101
    send_keys "$win" Escape
  fi
  rc=$(wait_program translations-rtl 30)
  # WS_EX_RTLREADING is 0x2000: bit 1 of the fourth hexadecimal digit from the right.
  rtl_reading() { grep -Eq "^ex $2: [0-9a-f]{4}[2367abef][0-9a-f]{3}\$" "$1" 2>/dev/null; }
  check "right to left: cancelled with 255 (got $rc)" equals "$rc" 255
  check "right to left: the text area reads right to left" rtl_reading "$CASE_DIR/rtl-styles.txt" 103
  check "right to left: the destination box reads left to right" not rtl_reading "$CASE_DIR/rtl-styles.txt" 101
  # Its edit field, mirrored (WS_EX_LAYOUTRTL, 0x400000), showed the path reversed.
  check "right to left: the destination field is not mirrored" \
    grep -Eq '^ex 101 field: [0-9a-f]{2}[01238-9ab][0-9a-f][0-9a-f]{4}$' "$CASE_DIR/rtl-styles.txt"

  printf 'codepage=1252\r\nc4a704f5="&Geben Sie das Kennwort f\xc3\xbcr die verschl\xc3\xbcsselte Datei ein, um fortzufahren:"\r\n' >"$CASE_DIR/de.txt"
  for language in en de; do
    messages=()
    [ $language = de ] && messages=(--messages "$CASE_DIR/de.txt")
    # The script's Silent=1, not /s: a run started with /s asks nobody for the password.
    if ! make_installer "$CASE_DIR/$language.exe" "Silent=1\n" $PACK -p secret "${messages[@]}" -- "$PAYLOAD/readme.txt"; then
      log "  $(cat "$CASE_DIR/$language.exe.create.log")"
      continue
    fi
    start_installer "translations-$language" "$CASE_DIR" "$CASE_DIR/$language.exe"
    if prompt=$(wait_window "Enter password" 60); then
      sleep 0.5
      screenshot "password-prompt-$language"
      read_window "Enter password" "$CASE_DIR/prompt-$language.txt" size
      type_text "$prompt" secret
      send_keys "$prompt" Return
    fi
    wait_program "translations-$language" 60 >/dev/null
  done
  height() { sed -n 's/^size: [0-9]* //p' "$1" 2>/dev/null; }
  en=$(height "$CASE_DIR/prompt-en.txt")
  de=$(height "$CASE_DIR/prompt-de.txt")
  check "messages file converted to its code page" \
    env LC_ALL=C grep -q "verschl$(printf '\xfc')sselte" "$CASE_DIR/de.exe"
  check "the German prompt is taller than the English one ($de against $en)" test "${de:-0}" -gt "${en:-0}"
  end_case
fi

# A desktop shortcut lands on the prefix's own Desktop, a real folder: nothing of the run (the
# link, a menu entry of Wine's menu builder) reaches the user's home.
if want shortcut-inside-prefix; then
  begin_case shortcut-inside-prefix
  make_installer "$CASE_DIR/setup.exe" 'Shortcut=D, "readme.txt", , "Qiz suite readme", "Qiz suite readme"\n' $PACK -- "$PAYLOAD/readme.txt"
  mkdir -p "$CASE_DIR/out"
  touch "$CASE_DIR/before"
  start_installer shortcut-inside-prefix "$CASE_DIR/out" "$CASE_DIR/setup.exe" /s
  rc=$(wait_program shortcut-inside-prefix 60)
  desktop=$WINEPREFIX/drive_c/users/$(id -un)/Desktop
  check "exit code 0 (got $rc)" equals "$rc" 0
  check "the prefix's Desktop is a real folder" not test -L "$desktop"
  check "the link is on the prefix's Desktop" test -s "$desktop/Qiz suite readme.lnk"
  home_news=$(find "$HOME" -maxdepth 6 -newer "$CASE_DIR/before" \( -name '*.lnk' -o -name '*.desktop' -o -path '*/applications/wine*' \) 2>/dev/null | head -n 3)
  check "nothing new in the home folder (${home_news:-none})" test -z "$home_news"
  rm -f "$desktop/Qiz suite readme.lnk"
  end_case
fi

# Branding made on Linux: the publisher's icon, side picture, version information and execution
# level are in the installer's resources (read back by pefile and wrestool, not by our reader),
# the installer runs, still verifies after signing and extracts again; the start dialog shows
# the picture in its own proportions at 96 and 144 dpi.
if want branded; then
  begin_case branded
  # A picture of other proportions than the stub's own, and an icon of three sizes.
  convert -size 120x200 gradient:'#7a1f1f'-'#f2c14e' -fill '#ffffff80' -draw 'circle 60,100 60,60' \
    -type Palette -colors 64 BMP3:"$CASE_DIR/side.bmp"
  for s in 16 32 48; do
    convert -size ${s}x${s} xc:none -fill '#2e8b57' -draw "circle $((s / 2)),$((s / 2)) $((s / 2)),1" "$CASE_DIR/icon$s.png"
  done
  convert "$CASE_DIR/icon16.png" "$CASE_DIR/icon32.png" "$CASE_DIR/icon48.png" "$CASE_DIR/brand.ico"
  make_installer "$CASE_DIR/setup.exe" "" $PACK --icon "$CASE_DIR/brand.ico" --bitmap "$CASE_DIR/side.bmp" \
    --version-info "ProductName=Branded Test" --version-info FileVersion=3.1.4.15 \
    --version-info "CompanyName=Example Publisher" --execution-level requireAdministrator \
    -- "$PAYLOAD/readme.txt" "$PAYLOAD/docs"
  check "installer made" test -s "$CASE_DIR/setup.exe"
  /usr/bin/python3 "$here/check_branding.py" "$CASE_DIR/setup.exe" "$CASE_DIR/brand.ico" "$CASE_DIR/side.bmp" \
    >"$CASE_DIR/resources.log" 2>&1
  check "resources as given (pefile): $(tr '\n' ' ' <"$CASE_DIR/resources.log")" test ! -s "$CASE_DIR/resources.log"
  wrestool -l "$CASE_DIR/setup.exe" >"$CASE_DIR/wrestool.txt" 2>&1
  check "wrestool: version information" contains "$CASE_DIR/wrestool.txt" "type=version"
  wrestool -x -t14 -n100 -o "$CASE_DIR/extracted.ico" "$CASE_DIR/setup.exe" >/dev/null 2>&1
  check "wrestool: icon of three images" equals "$(icotool -l "$CASE_DIR/extracted.ico" 2>/dev/null | wc -l)" 3

  mkdir -p "$CASE_DIR/out"
  start_installer branded "$CASE_DIR/out" "$CASE_DIR/setup.exe" /s
  rc=$(wait_program branded 60)
  check "silent run: exit code 0 (got $rc)" equals "$rc" 0
  check "silent run: files extracted" same_file "$PAYLOAD/docs/manual.txt" "$CASE_DIR/out/docs/manual.txt"

  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Qiz test publisher" \
    -keyout "$CASE_DIR/key.pem" -out "$CASE_DIR/cert.pem" >/dev/null 2>&1
  osslsigncode sign -certs "$CASE_DIR/cert.pem" -key "$CASE_DIR/key.pem" -n "Branded Test" \
    -in "$CASE_DIR/setup.exe" -out "$CASE_DIR/signed.exe" >"$CASE_DIR/sign.log" 2>&1
  check "signature verifies" verify_signature "$CASE_DIR/signed.exe" "$CASE_DIR/cert.pem"
  mkdir -p "$CASE_DIR/signed-out"
  start_installer branded-signed "$CASE_DIR/signed-out" "$CASE_DIR/signed.exe" /s
  rc=$(wait_program branded-signed 60)
  check "signed: exit code 0 (got $rc)" equals "$rc" 0
  check "signed: files extracted" same_file "$PAYLOAD/docs/manual.txt" "$CASE_DIR/signed-out/docs/manual.txt"

  for dpi in 96 144; do
    "$WINE64" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d $dpi /f >/dev/null 2>&1
    start_installer branded-$dpi "$CASE_DIR/out" "$CASE_DIR/setup.exe"
    win=$(wait_window "$TITLE" 60)
    if [ -n "$win" ]; then
      sleep 1
      screenshot branded-${dpi}dpi
      send_keys "$win" Escape
    fi
    rc=$(wait_program branded-$dpi 30)
    check "$dpi dpi: start dialog shown" test -n "${win:-}"
    check "$dpi dpi: cancelled (exit code $rc)" equals "$rc" 255
  done
  "$WINE64" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
  end_case
fi

log ""
log "$case_count cases, $fail_count failed; screenshots in $SHOTS"
[ $fail_count -eq 0 ] && exit 0

# Driving dialogs through a virtual X server under Wine is at the mercy of timing on a loaded
# machine. A failed case runs once more on a fresh server and prefix processes, and it passes only
# when every check passes then; the first failure stays in the log above.
if [ -z "${QIZ_WINE_RERUN:-}" ]; then
  log ""
  log "running the failed cases once more:$failed_cases"
  stop_display
  trap - EXIT
  QIZ_WINE_RERUN=1 exec "$0" "$WINBUILD" "$NATIVE" $failed_cases
fi
exit 1

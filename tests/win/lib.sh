# Helpers for the Windows test suite: a private X server, a private Wine prefix, windows found by
# title, keys and clicks through xdotool, screenshots kept as artefacts.
# Sourced by run.sh; expects WORK (scratch folder under the build folder) to be set.

WINE64=${WINE64:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
export WINEDEBUG=${WINEDEBUG:--all}
. "$(dirname "${BASH_SOURCE:-$0}")/../../scripts/wine_prefix.sh"
# No Mono or Gecko installers: the prefix must come up without network or dialogs; no menu
# builder writing into the user's home.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-$WINE_PREFIX_OVERRIDES}

fail_count=0
case_count=0

log() { printf '%s\n' "$*" >&2; }

start_display() {
  for n in $(seq 90 130); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
    Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    sleep 1
    if kill -0 $XVFB_PID 2>/dev/null; then
      export DISPLAY=:$n
      return 0
    fi
  done
  log "cannot start Xvfb"
  return 1
}

stop_display() {
  [ -n "$WINEPREFIX" ] && WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null
  [ -n "$XVFB_PID" ] && kill $XVFB_PID 2>/dev/null
  XVFB_PID=
}

# Makes (once) and selects a Wine prefix under the build folder, its Desktop and Documents real
# folders inside it.
start_wine() {
  export WINEPREFIX=$1
  [ -f "$WINEPREFIX/system.reg" ] || log "creating Wine prefix $WINEPREFIX"
  make_wine_prefix "$WINEPREFIX" "$WINE64" "$WORK/wineboot.log"
  wineserver -w 2>/dev/null
  keep_wineserver
}

# A server that stays between programs. Left to itself it shuts down the prefix's system
# processes (the desktop among them) a few seconds after the last program ended, and a program
# started during that shut-down can lose its windows or its connection. Its output goes nowhere so
# that it holds no pipe of ours open.
keep_wineserver() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  wineserver -p </dev/null >/dev/null 2>&1
}

# Windows path of a Unix path in the prefix's Z: drive.
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }

# Id of the first visible window whose title is exactly $1, waiting up to $2 seconds.
wait_window() {
  title=$1
  limit=${2:-30}
  i=0
  while [ $i -lt $((limit * 4)) ]; do
    id=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then
      printf '%s' "$id"
      return 0
    fi
    sleep 0.25
    i=$((i + 1))
  done
  return 1
}

# Sends keys (xdotool names) to a window after focusing it.
send_keys() {
  win=$1
  shift
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win" 2>/dev/null
  sleep 0.3
  xdotool key --window "$win" --delay 80 "$@"
}

type_text() {
  win=$1
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win" 2>/dev/null
  sleep 0.3
  xdotool type --window "$win" --delay 60 "$2"
}

screenshot() {
  mkdir -p "$SHOTS"
  import -window root "$SHOTS/$1.png" 2>/dev/null || log "screenshot $1 failed"
}

# Runs a Windows program in the background; its exit code lands in $WORK/<name>.rc.
start_program() {
  name=$1
  shift
  rm -f "$WORK/$name.rc"
  ( "$WINE64" "$@" >"$WORK/$name.out" 2>&1; echo $? >"$WORK/$name.rc" ) &
}

# Waits up to $2 seconds for the program started as $1 and prints its exit code ("timeout" if none).
wait_program() {
  i=0
  while [ ! -s "$WORK/$1.rc" ] && [ $i -lt $(($2 * 4)) ]; do
    sleep 0.25
    i=$((i + 1))
  done
  if [ -s "$WORK/$1.rc" ]; then cat "$WORK/$1.rc"; else printf timeout; fi
}

# check NAME CONDITION-COMMAND...: records one result of the current case.
check() {
  what=$1
  shift
  if "$@"; then
    log "  ok: $what"
  else
    log "  FAILED: $what"
    case_failed=1
  fi
}

begin_case() {
  CASE=$1
  case_failed=0
  case_count=$((case_count + 1))
  log "case $CASE"
  CASE_DIR=$WORK/$CASE
  rm -rf "$CASE_DIR"
  mkdir -p "$CASE_DIR"
  touch "$WORK/case-start"
}

# What the programs of a failed case printed and returned, for the log.
show_program_outputs() {
  for out in "$WORK"/*.out; do
    [ -e "$out" ] && [ "$out" -nt "$WORK/case-start" ] || continue
    name=$(basename "$out" .out)
    log "  output of $name (exit code $(cat "$WORK/$name.rc" 2>/dev/null || printf none)):"
    tail -n 20 "$out" | sed 's/^/    | /' >&2
  done
}

end_case() {
  if [ $case_failed -ne 0 ]; then
    fail_count=$((fail_count + 1))
    failed_cases="${failed_cases:-} $CASE"
    screenshot "$CASE-failed"
    show_program_outputs
  fi
  # Nothing of a case may survive into the next one.
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  keep_wineserver
}

#!/bin/bash
# Builds the demo installer from scripts/demo/ and runs it: under Wine (silent, on a private X
# server) when Wine is installed, otherwise by extracting the same file with `qiz extract`.
#
# usage: scripts/demo.sh NATIVE_BUILD WIN64_BUILD OUTPUT_FOLDER
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
native=$1
win64=$2
out=$3
installer=$out/qiz-demo.exe

rm -rf "$out"
mkdir -p "$out/run"
make_installer() {
  "$native/qiz" create "--sfx=$win64/ui/win32/qizsfx.exe" "$installer" --comment "$here/demo/script.txt" \
    "$1" "$here/demo/files/readme.txt" "$here/demo/files/docs" "$win64/ui/win32/setup_probe.exe"
}
# Packed when this qiz can pack, stored otherwise.
make_installer -m3 2>/dev/null || make_installer -m0
echo "made $installer ($(stat -c %s "$installer") bytes; the stub is $(stat -c %s "$win64/ui/win32/qizsfx.exe") bytes)"
"$native/qiz" list "$installer"
echo "its script, read back from the installer's comment (what each pass will do):"
"$native/qiz" script "$installer"

wine64=$(command -v wine64 || true)
[ -z "$wine64" ] && [ -x /usr/lib/wine/wine64 ] && wine64=/usr/lib/wine/wine64
if [ -n "$wine64" ] && command -v xvfb-run >/dev/null; then
  echo "running the installer silently under Wine"
  . "$here/wine_prefix.sh"
  export WINEPREFIX=$out/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=$WINE_PREFIX_OVERRIDES
  # Its shortcuts land on the prefix's own Desktop, not in the user's home. The prefix is made
  # on the X server too: without one, the prefix's desktop process can keep wineboot waiting.
  status=0
  (cd "$out/run" && xvfb-run -a bash -c '. "$1" && make_wine_prefix "$WINEPREFIX" "$2" "$3" && "$2" "$4" /s' \
    qiz-demo "$here/wine_prefix.sh" "$wine64" "$out/wineboot.log" "$installer") || status=$?
  echo "installer exit code: $status"
  program_files=$(cd "$out/run" && "$wine64" winepath -u 'C:\Program Files' 2>/dev/null || true)
  for folder in "$out/run" "$program_files/QizDemo"; do
    [ -d "$folder" ] && { echo "extracted into $folder:"; find "$folder" -type f | sort; }
  done
  # The script took effect: the files went to its Path, and its Setup program ran there.
  dest=$program_files/QizDemo
  if [ ! -f "$dest/readme.txt" ]; then
    echo "the files did not reach the script's destination $dest" >&2
    status=1
  fi
  for _ in $(seq 1 20); do [ -s "$dest/setup-report.txt" ] && break; sleep 0.5; done
  if [ -s "$dest/setup-report.txt" ]; then
    echo "the Setup program ran and reported:"
    sed 's/^/  /' "$dest/setup-report.txt"
  else
    echo "the Setup program did not run" >&2
    status=1
  fi
  # The script's desktop shortcut, on the prefix's own Desktop (a real folder inside it).
  link=$(find "$WINEPREFIX/drive_c/users" -path '*/Desktop/Qiz demo readme.lnk' -type f 2>/dev/null | head -n 1)
  if [ -n "$link" ] && [ ! -L "$(dirname "$link")" ]; then
    echo "the desktop shortcut stays inside the prefix: $link"
  else
    echo "the desktop shortcut is not on the prefix's own Desktop" >&2
    status=1
  fi
  exit $status
fi

echo "Wine is not installed: extracting the installer with qiz extract"
"$native/qiz" extract -o "$out/run" "$installer"
find "$out/run" -type f | sort

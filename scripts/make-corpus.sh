#!/bin/sh
# Builds the compression benchmark corpus from Debian packages:
#   dll/  Windows DLLs shipped by libwine (x86-64 code with resources), a fixed list
#   doc/  plain-text documentation below /usr/share/doc, in path order, up to about 8 MB
# Usage: scripts/make-corpus.sh [DIR]   (default /tmp/qiz-corpus). Installs libwine when it is
# missing and this runs as root. The same package versions give the same corpus.
set -eu

dir=${1:-/tmp/qiz-corpus}
wine=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
# The DLLs and the text bound can be set by a caller (scripts/make-installer-corpus.sh).
dlls=${QIZ_CORPUS_DLLS:-comctl32.dll user32.dll crypt32.dll gdiplus.dll riched20.dll wininet.dll}
textLimit=${QIZ_CORPUS_TEXT_LIMIT:-8000000}
name=${QIZ_CORPUS_SCRIPT:-make-corpus}

if [ ! -d "$wine" ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y --no-install-recommends libwine >/dev/null
  else
    echo "$name: $wine is missing; install the libwine package" >&2
    exit 1
  fi
fi

rm -rf "$dir"
mkdir -p "$dir/dll" "$dir/doc"
for f in $dlls; do
  [ -f "$wine/$f" ] && cp "$wine/$f" "$dir/dll/"
done

# Text: copyright files, READMEs and .txt files (not the compressed ones), kept with their
# folder names so that equal names do not collide.
find /usr/share/doc -type f \( -name copyright -o -name '*.txt' -o -name 'README*' \) ! -name '*.gz' \
    -printf '%s %p\n' 2>/dev/null | LC_ALL=C sort -k2 |
  awk -v limit=$textLimit '{ total += $1; if (total > limit) exit; print $2 }' |
  (cd / && xargs cp --parents -t "$dir/doc")

echo "corpus in $dir: $(du -sb "$dir/dll" | cut -f1) bytes of DLLs, $(du -sb "$dir/doc" | cut -f1) bytes of text"

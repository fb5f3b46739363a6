#!/bin/sh
# Builds the installer benchmark corpus (bench/installer_bench.cpp) from Debian packages: the
# payload of a typical installer, program files and their documents.
#   dll/  Windows DLLs shipped by libwine (x86-64 code with resources), a fixed list, about 44 MB
#   doc/  plain-text documentation below /usr/share/doc, in path order, up to about 12 MB
# Usage: scripts/make-installer-corpus.sh [DIR] [small]   (default /tmp/qiz-installer-corpus).
# "small" makes a fifth of it (about 9 MB of DLLs and 2.5 MB of text, in the same proportion) for
# a quick run on a busy machine. Installs libwine when it is missing and this runs as root. The
# same package versions give the same corpus.
set -eu

dir=${1:-/tmp/qiz-installer-corpus}
wine=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
dlls="msxml3.dll ole32.dll user32.dll comctl32.dll crypt32.dll gdiplus.dll riched20.dll wininet.dll"
textLimit=12000000
if [ "${2:-}" = small ]; then
  dlls="crypt32.dll riched20.dll wininet.dll"
  textLimit=2500000
fi

if [ ! -d "$wine" ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y --no-install-recommends libwine >/dev/null
  else
    echo "make-installer-corpus: $wine is missing; install the libwine package" >&2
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

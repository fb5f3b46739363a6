#!/bin/sh
# Builds the compression benchmark corpus from Debian packages:
#   dll/  Windows DLLs shipped by libwine (x86-64 code with resources), a fixed list
#   doc/  plain-text documentation from /usr/share/doc (copyright files and uncompressed docs)
# Usage: scripts/make-corpus.sh [DIR]   (default /tmp/qiz-corpus). Installs libwine when it is
# missing and this runs as root. The same package versions give the same corpus.
set -eu

dir=${1:-/tmp/qiz-corpus}
wine=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
dlls="shell32.dll comctl32.dll user32.dll kernelbase.dll ole32.dll msi.dll gdiplus.dll \
riched20.dll msxml3.dll crypt32.dll wininet.dll mshtml.dll"

if [ ! -d "$wine" ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y --no-install-recommends libwine >/dev/null
  else
    echo "make-corpus: $wine is missing; install the libwine package" >&2
    exit 1
  fi
fi

rm -rf "$dir"
mkdir -p "$dir/dll" "$dir/doc"
for f in $dlls; do
  if [ -f "$wine/$f" ]; then cp "$wine/$f" "$dir/dll/"; fi
done

# Text: every copyright file in name order, then uncompressed docs, up to about 16 MB.
limit=16000000
total=0
n=0
for f in $(find /usr/share/doc -type f \( -name copyright -o -name '*.txt' -o -name 'README*' \) \
             ! -name '*.gz' 2>/dev/null | LC_ALL=C sort); do
  size=$(wc -c < "$f")
  [ "$total" -ge "$limit" ] && break
  n=$((n + 1))
  cp "$f" "$dir/doc/$(printf '%05d' "$n")-$(basename "$f")"
  total=$((total + size))
done

echo "corpus in $dir: $(du -sb "$dir/dll" | cut -f1) bytes of DLLs, $(du -sb "$dir/doc" | cut -f1) bytes of text"

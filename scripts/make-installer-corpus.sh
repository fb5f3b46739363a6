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
dlls="msxml3.dll ole32.dll user32.dll comctl32.dll crypt32.dll gdiplus.dll riched20.dll wininet.dll"
textLimit=12000000
if [ "${2:-}" = small ]; then
  dlls="crypt32.dll riched20.dll wininet.dll"
  textLimit=2500000
fi

# The same steps as the other benchmarks' corpus, with this corpus's DLLs and text bound.
QIZ_CORPUS_DLLS=$dlls QIZ_CORPUS_TEXT_LIMIT=$textLimit QIZ_CORPUS_SCRIPT=make-installer-corpus \
  exec sh "$(dirname "$0")/make-corpus.sh" "$dir"

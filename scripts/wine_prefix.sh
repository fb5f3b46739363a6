# A Wine prefix that keeps to itself: sourced by the Windows test suite and the demo.
#
# A fresh prefix links the user's Desktop, Documents and the other shell folders to the home
# folder (or its XDG folders), so a shortcut made on the Windows desktop lands in the user's home,
# and Wine's menu builder writes .desktop files and icons there as well. Here the menu builder is
# off and every such link becomes a real folder inside the prefix.

# Added to WINEDLLOVERRIDES by the callers: no menu entries, no .desktop files.
WINE_PREFIX_OVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# Replaces each link of the prefix's user folders that leads out of the prefix by a real folder.
# A placeholder file keeps the folder from being empty: Wine's prefix update removes an empty
# shell folder to link it again.
keep_shell_folders_inside() {
  prefix=$1
  for user in "$prefix"/drive_c/users/*; do
    [ -d "$user" ] || continue
    for folder in "$user"/* "$user"/AppData/Roaming/Microsoft/Windows/Templates; do
      [ -L "$folder" ] || continue
      rm -f "$folder"
      mkdir -p "$folder"
      : >"$folder/.kept-inside-prefix"
    done
  done
}

# make_wine_prefix PREFIX WINE64 LOG: makes the prefix when it has not been made yet and
# keeps its shell folders inside it (also for a prefix made by an older version of this script).
make_wine_prefix() {
  prefix=$1
  if [ ! -f "$prefix/system.reg" ]; then
    WINEPREFIX=$prefix "$2" wineboot --init >"$3" 2>&1
    WINEPREFIX=$prefix wineserver -w 2>/dev/null
  fi
  keep_shell_folders_inside "$prefix"
}

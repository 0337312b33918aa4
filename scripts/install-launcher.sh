#!/usr/bin/env bash
# Installs the desktop entry and the icon that put the program into the desktop's application
# menu, for the current user: the entry into $XDG_DATA_HOME/applications and the icon into the
# hicolor theme under $XDG_DATA_HOME/icons ($XDG_DATA_HOME is ~/.local/share unless set).
# Usage: scripts/install-launcher.sh /absolute/path/of/tarvik.bin
set -euo pipefail
cd "$(dirname "$0")/.."

program="${1:?usage: $0 /absolute/path/of/the/program}"
[[ "$program" == /* ]] || { echo "error: '$program' is not an absolute path" >&2; exit 1; }
# The program finds its data file by its own path, which must be text: in a folder named in
# another encoding (as an archive made on another system may unpack it) it does not start.
if ! printf '%s' "$program" | iconv -f UTF-8 -t UTF-8 > /dev/null 2>&1; then
  echo "error: no launcher for '$program': its path is not UTF-8 text; rename the folder" >&2
  exit 1
fi
# Menus built on GLib look for the program under the path as written, with % doubled as the
# entry must write it, and so never find it: such a path gets no entry.
if [[ "$program" =~ [[:cntrl:]%] ]]; then
  echo "error: no launcher for '$program': its path holds % or a control character" >&2
  exit 1
fi
share="${XDG_DATA_HOME:-$HOME/.local/share}"
icon=src/app/resources/tarvik.png

# The path as one quoted argument of Exec: inside the quotes a backslash escapes ", `, $ and
# itself; then, as in every string of the file, each backslash is written twice.
quoted="$program"
quoted="${quoted//\\/\\\\}"
quoted="${quoted//\"/\\\"}"
quoted="${quoted//\`/\\\`}"
quoted="${quoted//\$/\\\$}"
quoted="\"$quoted\""
quoted="${quoted//\\/\\\\}"

# The theme folder is named for the icon's size, read from the PNG header.
read -r width height < <(od -An -tu1 -j16 -N8 "$icon" |
  awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')

mkdir -p "$share/applications" "$share/icons/hicolor/${width}x${height}/apps"
install -m 644 "$icon" "$share/icons/hicolor/${width}x${height}/apps/tarvik.png"
entry="$share/applications/tarvik.desktop"
# Written beside and renamed, so the menu never reads half an entry.
# (The value goes through the environment: awk would read escapes in a -v assignment.)
EXEC_VALUE="$quoted" awk '{ n = index($0, "@EXEC@")
                            if (n) $0 = substr($0, 1, n - 1) ENVIRON["EXEC_VALUE"] substr($0, n + 6)
                            print }' src/app/resources/tarvik.desktop.in > "$entry.new"
mv -f "$entry.new" "$entry"
# Menus that keep a cache of the entries see the new one at once.
if command -v update-desktop-database > /dev/null; then
  update-desktop-database -q "$share/applications" || true
fi

#!/usr/bin/env bash
# The launcher that scripts/run.sh installs, tried as a desktop uses it: for a program installed
# under an awkward path, the entry passes desktop-file-validate, the icon is in the theme folder,
# GLib's launcher (what GNOME's menu uses) starts the real program from the entry on an X server,
# the program's window carries the entry's StartupWMClass, and its first start of the day leaves
# the data file and the day's backup beside it. A path the entry cannot hold, or the program
# cannot start from, gets no entry.
# Usage: launcher_test.sh <source folder> <built program>
set -euo pipefail
source_dir="$1"
built="$2"
for tool in desktop-file-validate gio Xvfb xwininfo xprop; do
  command -v "$tool" > /dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh --tests)"; exit 1; }
done

work="$(mktemp -d)"
xvfb=""
program_pid=""
cleanup() {
  [[ -n "$program_pid" ]] && kill "$program_pid" 2> /dev/null || true
  [[ -n "$xvfb" ]] && kill "$xvfb" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Blanks, Chinese, both quotes, a backslash, a dollar and a backquote in the program's folder.
home="$work/我的 \"笔记\" it's \$HOME \`x\` a\\b/Tarvik"
mkdir -p "$home"
cp "$built" "$home/tarvik.bin"
export XDG_DATA_HOME="$work/share"
"$source_dir/scripts/install-launcher.sh" "$home/tarvik.bin"
entry="$XDG_DATA_HOME/applications/tarvik.desktop"

desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
grep -qx 'Name=Tarvik备忘录 2.0' "$entry" || fail "the entry's name"
icon_name="$(sed -n 's/^Icon=//p' "$entry")"
cmp "$source_dir/src/app/resources/tarvik.png" \
  "$XDG_DATA_HOME/icons/hicolor/32x32/apps/$icon_name.png" || fail "the icon is not installed"

# An X server of the test's own, on a display it picks.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
unset QT_QPA_PLATFORM

gio launch "$entry" || fail "gio could not launch the entry"
window=""
for _ in $(seq 600); do
  # The main window: its title begins with the program's; Qt's hidden helpers have no class.
  window="$(xwininfo -root -tree | grep -F ' "Tarvik备忘录 2.0 ' | grep -F ': ("' |
    awk '{ print $1 }' | head -n1 || true)"
  [[ -n "$window" ]] && break
  sleep 0.1
done
[[ -n "$window" ]] || fail "no window of the program appeared"
program_pid="$(xprop -id "$window" _NET_WM_PID | awk '{ print $NF }')"
wm_class="$(xprop -id "$window" WM_CLASS)"
startup_class="$(sed -n 's/^StartupWMClass=//p' "$entry")"
[[ "$wm_class" == *"\"$startup_class\""* ]] ||
  fail "the window's $wm_class does not hold the entry's StartupWMClass $startup_class"

[[ -f "$home/tarvik.dat" ]] || fail "no data file beside the launched program"
backup="$home/backup/tarvik-$(date +%F).dat"
for _ in $(seq 600); do [[ -f "$backup" ]] && break; sleep 0.1; done
[[ -f "$backup" ]] || [[ -f "$home/backup/tarvik-$(date -d yesterday +%F).dat" ]] ||
  fail "no backup of the day beside the launched program"

# A path with % gets no entry (GLib-based menus would look for it under %%).
odd="$work/100% sure/tarvik.bin"
if XDG_DATA_HOME="$work/odd" "$source_dir/scripts/install-launcher.sh" "$odd" 2> /dev/null; then
  fail "an entry was written for '$odd'"
fi
[[ ! -e "$work/odd/applications/tarvik.desktop" ]] || fail "a half-made entry was left"

# A program folder named in GBK bytes (备忘录), as an archive made on another system unpacks it:
# the program does not start there, so it gets no entry, and the script says why.
gbk="$work/$(printf '\xb1\xb8\xcd\xfc\xc2\xbc')"
mkdir -p "$gbk"
cp "$built" "$gbk/tarvik.bin"
if XDG_DATA_HOME="$work/gbk" "$source_dir/scripts/install-launcher.sh" "$gbk/tarvik.bin" \
  2> "$work/gbk.err"; then
  fail "an entry was written for a folder named in GBK"
fi
grep -q "not UTF-8" "$work/gbk.err" || fail "no message for the GBK folder: $(cat "$work/gbk.err")"
[[ ! -e "$work/gbk/applications/tarvik.desktop" ]] || fail "an entry was left for the GBK folder"
echo "PASS: launcher"

#!/usr/bin/env bash
# Takes the README's picture of the main window again: builds the program, writes a small
# notebook of Chinese notes beside a copy of it, starts the real program on an X server of its
# own (Xvfb) and saves its window as docs/screenshot.png. Run it when the window changes.
# Usage: docs/screenshot.sh [build folder]    (default: build/release, as scripts/run.sh builds)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --docs
build="${1:-build/release}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVIK_BUILD_DOCS=ON > /dev/null
cmake --build "$build" --parallel "$(nproc)" --target tarvik tarvik_sample_notebook > /dev/null

work="$(mktemp -d)"
xvfb=""
program=""
cleanup() {
  [[ -n "$program" ]] && kill "$program" 2> /dev/null || true
  [[ -n "$xvfb" ]] && kill "$xvfb" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp "$build/src/tarvik.bin" "$work/tarvik.bin"
"$build/docs/tarvik_sample_notebook" "$work/tarvik.bin"

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 "$work/tarvik.bin" > "$work/program.log" 2>&1 &
program=$!
window=""
for _ in $(seq 300); do
  # The main window: its title begins with the program's; Qt's hidden helpers have no class.
  window="$(xwininfo -root -tree | grep -F ' "Tarvik备忘录 2.0 ' | grep -F ': ("' |
    awk '{ print $1 }' | head -n1 || true)"
  [[ -n "$window" ]] && xwininfo -id "$window" | grep -q 'IsViewable' && break
  window=""
  sleep 0.1
done
[[ -n "$window" ]] || { echo "no window: $(cat "$work/program.log")" >&2; exit 1; }
# Until two pictures in a row agree: the window has painted everything.
previous=""
for _ in $(seq 50); do
  sleep 0.2
  import -window "$window" "$work/shot.png"
  current="$(identify -format '%#' "$work/shot.png")"
  [[ "$current" == "$previous" ]] && break
  previous="$current"
done
# Without the time stamps PNG writes, the same window gives the same file.
convert "$work/shot.png" -strip docs/screenshot.png
echo "docs/screenshot.png: $(identify -format '%wx%h' docs/screenshot.png)"

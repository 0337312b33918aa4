#!/usr/bin/env bash
# Installs what is missing, builds the program, puts it into ~/Tarvik, adds it to the desktop's
# application menu and starts it there. The notes live beside the program (~/Tarvik/tarvik.dat);
# no build or clean step touches that folder, so rebuilding never costs anyone their notes.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTARVIK_BUILD_TESTS=OFF
cmake --build build/release --parallel "$(nproc)"

home="${TARVIK_HOME:-$HOME/Tarvik}"
mkdir -p "$home"
# Replace the program by renaming, so a running copy keeps its file.
install -m 755 build/release/src/tarvik.bin "$home/tarvik.bin.new"
mv -f "$home/tarvik.bin.new" "$home/tarvik.bin"
# The menu entry and icon, so that the program starts without a terminal from now on.
scripts/install-launcher.sh "$(cd "$home" && pwd)/tarvik.bin" ||
  echo "The program runs, but has no menu entry." >&2
exec "$home/tarvik.bin"

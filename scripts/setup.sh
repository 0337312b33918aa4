#!/usr/bin/env bash
# Installs the Debian packages the program needs (and, with --tests, what its tests need; with
# --fuzz, what the fuzzing script needs; with --docs, what docs/screenshot.sh needs), skipping
# the ones already installed. Uses sudo only when not run as root.
set -euo pipefail

packages=(cmake make g++ pkg-config qt6-base-dev libsqlcipher-dev qt6-translations-l10n
          fonts-wqy-microhei)
if [[ "${1:-}" == "--tests" ]]; then
  # sqlite3: the plain tool, to prove it cannot read the encrypted data file.
  # xvfb, xauth, xdotool, x11-utils: a private X server for the real program, real pointer and
  # key events, and titles read back through the window system (xprop).
  packages+=(sqlite3 xvfb xauth xdotool x11-utils)
  # chromium: a real browser engine opens the exported HTML page (about 115 MB to download).
  packages+=(chromium)
  # The desktop launcher's test: the entry's validator and GLib's launcher (gio), which starts
  # the program from the entry as a desktop's menu does.
  packages+=(desktop-file-utils libglib2.0-bin)
fi
if [[ "${1:-}" == "--docs" ]]; then
  # docs/screenshot.sh: an X server, its tools, and ImageMagick to save a window as PNG.
  packages+=(xvfb x11-utils imagemagick)
fi
if [[ "${1:-}" == "--fuzz" ]]; then
  # clang with libFuzzer and the sanitizer runtimes, for bench/fuzz.sh.
  packages+=(clang libclang-rt-dev)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"

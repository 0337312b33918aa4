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
  # Typing Chinese through the desktop's input method: ibus with its pinyin engine, and fcitx5
  # with its Chinese addons and Qt 6 front end, each started by the tests on a session bus of
  # their own (dbus-daemon).
  packages+=(dbus-daemon ibus ibus-libpinyin fcitx5 fcitx5-chinese-addons fcitx5-frontend-qt6)
  # A Wayland desktop: the weston compositor (run inside the tests' Xvfb) and Qt's Wayland
  # plugin, which many desktops bring in and which the program must not be taken over by.
  packages+=(weston qt6-wayland)
fi
if [[ "${1:-}" == "--docs" ]]; then
  # docs/screenshot.sh: an X server, its tools, and ImageMagick to save a window as PNG.
  packages+=(xvfb x11-utils imagemagick)
fi
if [[ "${1:-}" == "--fuzz" ]]; then
  # clang with libFuzzer and the sanitizer runtimes, for bench/fuzz.sh.
  packages+=(clang libclang-rt-dev)
fi

# Qt 6 reaches fcitx5 only through fcitx5's front end, which Debian packages apart (Qt's own
# ibus plugin comes with Qt). Wanted where fcitx5 is installed or the desktop names it; the
# program runs without it (and says what is missing), so a failed install stops nothing.
optional=()
input_methods="${QT_IM_MODULE:-} ${XMODIFIERS:-}"
if [[ "${1:-}" != "--tests" ]] &&
  { dpkg-query -W -f='${Status}' fcitx5 2>/dev/null | grep -q "install ok installed" ||
    [[ "${input_methods,,}" == *fcitx* ]]; }; then
  optional+=(fcitx5-frontend-qt6)
fi

not_installed() {
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      echo "$package"
  done
}
mapfile -t missing < <(not_installed "${packages[@]}")
mapfile -t missing_optional < <(not_installed "${optional[@]}")
[[ ${#missing[@]} -eq 0 && ${#missing_optional[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  apt_get update -q
  apt_get install -y -q --no-install-recommends "${missing[@]}"
fi
if [[ ${#missing_optional[@]} -gt 0 ]]; then
  echo "Installing: ${missing_optional[*]}"
  { [[ ${#missing[@]} -gt 0 ]] || apt_get update -q; } &&
    apt_get install -y -q --no-install-recommends "${missing_optional[@]}" ||
    echo "warning: could not install ${missing_optional[*]}: Chinese cannot be typed through" \
      "fcitx5 until it is installed (see \"Typing Chinese\" in README.md)" >&2
fi

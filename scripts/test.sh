#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests with AddressSanitizer,
# UndefinedBehaviorSanitizer and warnings as errors, and runs every test. Needs no display.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --tests

# Modal boxes and the desktop are reached only through src/desktop/, where tests answer them.
if grep -rnE 'QMessageBox|QFontDialog|QColorDialog|QFileDialog|QDesktopServices' src | grep -v '^src/desktop/'; then
  echo "error: the lines above reach the desktop around src/desktop/" >&2
  exit 1
fi
# The storage engine knows no widget and no window: it includes nothing above it.
if grep -rnE '#include [<"](Q(Widget|Dialog|Label|PushButton|ComboBox|LineEdit|Abstract[A-Za-z]*View|Application|Gui[A-Za-z]*|Font|Color|Screen|Painter|Pixmap|Icon|Window)\b|(bound|desktop|memo|credentials|groups|about|app)/)' src/storage src/platform; then
  echo "error: the lines above reach from storage/ or platform/ into widgets or the layers above" >&2
  exit 1
fi
cmake -S . -B build/ci -DCMAKE_BUILD_TYPE=Debug -DTARVIK_WERROR=ON -DTARVIK_SANITIZE=ON
cmake --build build/ci --parallel "$(nproc)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir build/ci --output-on-failure --parallel "$(nproc)"

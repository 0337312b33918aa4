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
# The storage engine, and export and import over it, know no widget and no window: they include
# nothing above them, and storage nothing of transfer/.
if grep -rnE '#include [<"](Q(Widget|Dialog|Label|PushButton|ComboBox|LineEdit|Abstract[A-Za-z]*View|Application|Gui[A-Za-z]*|Font|Color|Screen|Painter|Pixmap|Icon|Window)\b|(bound|desktop|memo|credentials|groups|about|app)/)' src/storage src/platform src/transfer ||
  grep -rn '#include "transfer/' src/storage src/platform; then
  echo "error: the lines above reach from platform/, storage/ or transfer/ into widgets or the layers above" >&2
  exit 1
fi
# Threads start in one place, platform/Background, which accounts for each of them.
if grep -rnE 'std::(j?thread|async)\b *[({]|QThread::create|QtConcurrent|pthread_create' src |
  grep -v '^src/platform/Background\.'; then
  echo "error: the lines above start a thread outside src/platform/Background" >&2
  exit 1
fi
cmake -S . -B build/ci -DCMAKE_BUILD_TYPE=Debug -DTARVIK_WERROR=ON -DTARVIK_SANITIZE=ON
cmake --build build/ci --parallel "$(nproc)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir build/ci --output-on-failure --parallel "$(nproc)"

# The tests whose work runs on several threads (the table and its body reader, the backup,
# compaction, export and import, and every wait beside the window), again under
# ThreadSanitizer, which does not go with AddressSanitizer in one build.
tsan_tests=(tst_Table tst_Compaction tst_Backup tst_DailyBackup tst_LongWork tst_MainWindow
            tst_NoteTransfer tst_Interleavings)
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DTARVIK_WERROR=ON -DTARVIK_TSAN=ON
cmake --build build/tsan --parallel "$(nproc)" --target "${tsan_tests[@]}"
# With TZ unset, the C library reads the time zone anew at every local time, freeing and making
# its copy of the zone's name under a lock of its own that ThreadSanitizer does not see; named,
# the zone is read once.
export TZ="${TZ:-:/etc/localtime}"
# Qt's own event dispatcher rather than GLib's, whose main contexts pass between threads under
# GLib's locks, which the sanitizer cannot see either.
export QT_NO_GLIB=1
# die_after_fork=0: the tests start tools (sqlite3, the crash writer) as child processes; such a
# child runs nothing of ours before exec, but the sanitizer's own runtime would stop it.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:die_after_fork=0:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp}"
ctest --test-dir build/tsan --output-on-failure --parallel "$(nproc)" \
  -R "^($(IFS='|'; echo "${tsan_tests[*]}"))(\.|\$)"

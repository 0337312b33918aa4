#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for a set time, starting from the saved corpus in fuzz/corpus/<target>. Prints
# each target's executions; a crash, hang or leak stops that target with libFuzzer's report and
# the input that caused it (build/fuzz/findings/<target>/), and makes the script fail.
# Usage: bench/fuzz.sh [seconds per target] [target...]    e.g. bench/fuzz.sh 600 data_file
# With MERGE=1, inputs that reach new code are merged into the saved corpus afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=(text_contains sort_order password_digest font_fields data_file note_import)

scripts/setup.sh --fuzz
scripts/setup.sh
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DTARVIK_FUZZ=ON -DTARVIK_SANITIZE=ON -DTARVIK_BUILD_TESTS=OFF > /dev/null
cmake --build build/fuzz --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}" > /dev/null

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for target in "${targets[@]}"; do
  work="build/fuzz/corpus/$target"
  findings="build/fuzz/findings/$target"
  mkdir -p "$work" "$findings"
  log="build/fuzz/$target.log"
  if build/fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$findings/" "$work" "fuzz/corpus/$target" > "$log" 2>&1; then
    result="clean"
  else
    result="FAILED (see $log and $findings)"
    status=1
  fi
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
  per_second=$(awk '/stat::average_exec_per_sec/ {print $2}' "$log")
  echo "$target: ${seconds} s, ${runs:-?} executions (${per_second:-?}/s), $result"
  if [[ "${MERGE:-0}" == 1 && "$result" == clean ]]; then
    build/fuzz/fuzz/fuzz_"$target" -merge=1 "fuzz/corpus/$target" "$work" >> "$log" 2>&1
  fi
done
exit "$status"

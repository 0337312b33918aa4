#!/usr/bin/env bash
# Builds the program's release code with the benchmark driver and prints, for notebooks of
# 1,000, 10,000 and 100,000 notes, the median (min, max) of each figure beside its floor, and
# the longest time the window went without answering meanwhile (its stall).
# Usage: bench/run.sh [runs] [sizes...]   e.g. bench/run.sh 5 1000 10000
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-5}"
shift || true
sizes=("${@:-1000 10000 100000}")
read -r -a sizes <<< "${sizes[*]}"

scripts/setup.sh
if ! command -v rg > /dev/null; then  # the peer the searches are compared with
  sudo=""; [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends ripgrep
fi
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTARVIK_BUILD_TESTS=OFF -DTARVIK_BUILD_BENCH=ON > /dev/null
cmake --build build/bench --parallel "$(nproc)" --target tarvik_bench > /dev/null

data="build/bench-data"
mkdir -p "$data"
export QT_QPA_PLATFORM=offscreen
empty=$(build/bench/bench/tarvik_bench 0 1 "$data" | awk '$1=="peak-rss-kb"{print $2}')
echo "Empty program's peak resident memory: $((empty / 1024)) MiB"
for n in "${sizes[@]}"; do
  echo
  echo "### $n notes ($runs runs each; seconds)"
  echo
  build/bench/bench/tarvik_bench "$n" "$runs" "$data" | awk -F'\t' -v empty="$empty" '
    $1=="notes" { next }
    $1=="text-bytes" { bytes=$2; next }
    $1=="peak-rss-kb" {
      printf "\nPeak resident memory %.0f MiB; note texts %.0f MiB; target %.0f MiB (2.5 x texts + empty program)\n",
             $2/1024, bytes/1048576, (2.5*bytes/1024 + empty)/1024; next }
    $1=="transfer-peak-rss-kb" { printf "Peak resident memory after export and import %.0f MiB\n", $2/1024; next }
    !header { print "| figure | median | min | max | stall | stall max | stall after display | floor | floor median | ratio |"; print "|---|---|---|---|---|---|---|---|---|---|"; header=1 }
    { printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7, $8, $9, $10 }'
done

# One large note, the current one as the window opens: 100,000 and 1,000,000 short lines
# (about 3 MB and 30 MB).
echo
echo "### One large note ($runs runs each; seconds)"
echo
build/bench/bench/tarvik_bench large-note "$runs" "$data" 100000 1000000 | awk -F'\t' '
  !header { print "| figure | median | min | max | stall | stall max | stall after display | floor | floor median | ratio |"; print "|---|---|---|---|---|---|---|---|---|---|"; header=1 }
  { printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7, $8, $9, $10 }'

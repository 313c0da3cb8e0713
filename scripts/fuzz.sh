#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and fuzzes them all in parallel for a
# total time (seconds, default 30 per target's share of the cores):
#   scripts/fuzz.sh [TOTAL_SECONDS]
# Targets run side by side, one per core at a time, each for an equal part of
# the total. What a run finds new is merged, minimised, into fuzz/corpus/NAME;
# every crashing input is kept in fuzz/crashers/NAME (the normal test suite
# replays those of the scene targets) and makes the script exit 1.
set -euo pipefail
cd "$(dirname "$0")/.."
total=${1:-}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_FUZZ=ON \
  -DQB_TESTS=OFF -DQB_BENCH=OFF
shopt -s nullglob
targets=()
for source in fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
cmake --build build/fuzz -j"$(nproc)" --target "${targets[@]}"
cores=$(nproc)
rounds=$(( (${#targets[@]} + cores - 1) / cores ))
if [ -z "$total" ]; then
  seconds=30
else
  seconds=$(( total / rounds ))
  [ "$seconds" -ge 1 ] || seconds=1
fi
echo "== ${#targets[@]} targets on $cores cores, ${seconds}s each"

run_one() {
  local name=$1 bin=build/fuzz/$1 work=build/fuzz/corpus/$1 crashes=build/fuzz/crashes/$1
  mkdir -p "$work" "$crashes" "fuzz/corpus/$name"
  local dict=()
  case $name in scn_fuzz|scenepixels_fuzz) dict=(-dict=fuzz/scn.dict) ;; esac
  # The targets' own output (error boxes on standard error) is dropped; the
  # fuzzer's and the sanitizers' reports still reach the log.
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 -close_fd_mask=3 \
    -artifact_prefix="$crashes/" "${dict[@]}" "$work" "fuzz/corpus/$name" > "build/fuzz/$name.log" 2>&1 || true
  # Keep a minimised corpus: what the kept corpus and the run's finds cover.
  local merged=build/fuzz/merged/$name
  rm -rf "$merged"
  mkdir -p "$merged"
  "$bin" -merge=1 "${dict[@]}" "$merged" "fuzz/corpus/$name" "$work" > "build/fuzz/$name.merge.log" 2>&1 || true
  if [ -n "$(ls -A "$merged")" ]; then
    rm -f "fuzz/corpus/$name"/*
    cp "$merged"/* "fuzz/corpus/$name"/
  fi
  local found=("$crashes"/crash-* "$crashes"/leak-* "$crashes"/timeout-* "$crashes"/oom-*)
  if [ ${#found[@]} -gt 0 ]; then
    mkdir -p "fuzz/crashers/$name"
    cp "${found[@]}" "fuzz/crashers/$name"/
  fi
  local execs speed
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build/fuzz/$name.log" | grep -o '[0-9]*$' || echo 0)
  speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "build/fuzz/$name.log" | grep -o '[0-9]*$' || echo 0)
  echo "$name: ${execs:-0} executions, ${speed:-0}/s, corpus $(ls "fuzz/corpus/$name" | wc -l) files, crashes ${#found[@]}"
  [ ${#found[@]} -eq 0 ]
}

failed=0
running=0
pids=()
for name in "${targets[@]}"; do
  run_one "$name" &
  pids+=($!)
  running=$((running + 1))
  if [ "$running" -ge "$cores" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed

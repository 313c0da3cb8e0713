#!/usr/bin/env bash
# Builds and runs every test: the release build, the ASan+UBSan build, the
# ThreadSanitizer build, the web page and the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j"$jobs"
(cd build/release && ctest --output-on-failure -j"$jobs")

# The sanitizer builds optimise less (-O1, line tables only): they build in
# half the time, and their reports still name file and line.
sanflags="-O1 -g1 -DNDEBUG"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanflags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$sanflags"
cmake --build build/asan -j"$jobs"
(cd build/asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j"$jobs")

# ThreadSanitizer: the pool's and the frame-size tests, and the show at an odd
# size on three threads over every part. A race is a failure.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_TSAN=ON -DQB_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanflags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$sanflags"
cmake --build build/tsan -j"$jobs" --target quellbrook workers_test framesize_test
# Some kernels place mappings where ThreadSanitizer does not expect them
# ("unexpected memory mapping"); without address randomisation it runs.
tsan=()
if setarch "$(uname -m)" -R true 2>/dev/null; then tsan=(setarch "$(uname -m)" -R); fi
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
"${tsan[@]}" build/tsan/workers_test
"${tsan[@]}" build/tsan/framesize_test
rm -rf build/tsan/show
build/release/quellbrook-make-data --quick build/tsan/show > build/tsan/make-data.log 2>&1
"${tsan[@]}" build/tsan/quellbrook --headless --quiet --threads 3 --resolution 321x203 --fps 1 --data build/tsan/show
unset TSAN_OPTIONS

# The page in a browser against the native frames (QB_SKIP_WEB=1 skips it).
if [ "${QB_SKIP_WEB:-0}" != 1 ]; then
  bash scripts/webtest.sh
fi

if [ "${QB_SKIP_FUZZ:-0}" != 1 ]; then
  bash scripts/fuzz.sh "${QB_FUZZ_SECONDS:-30}"
fi
echo "All tests passed."

#!/usr/bin/env bash
# Builds and runs every test: the release build, the ASan+UBSan build, the web page and the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j"$jobs"
(cd build/release && ctest --output-on-failure -j"$jobs")

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_SANITIZE=ON
cmake --build build/asan -j"$jobs"
(cd build/asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j"$jobs")

# The page in a browser against the native frames (QB_SKIP_WEB=1 skips it).
if [ "${QB_SKIP_WEB:-0}" != 1 ]; then
  bash scripts/webtest.sh
fi

if [ "${QB_SKIP_FUZZ:-0}" != 1 ]; then
  bash scripts/fuzz.sh "${QB_FUZZ_SECONDS:-30}"
fi
echo "All tests passed."

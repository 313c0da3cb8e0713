#!/usr/bin/env bash
# Builds the release program, its tools and the show, and plays the show from show/ (extra
# arguments go to the program, e.g. --fullscreen 1024x768:16). The show is generated once, into
# build/release/show-data/ (where `cmake --install build/release` takes it from), and copied into
# show/ when a file is missing there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
targets=(quellbrook quellbrook-makedata quellbrook-scn)
# show_data is absent when the build was configured with -DQB_SHOW_DATA=OFF.
if ! grep -q '^QB_SHOW_DATA:BOOL=OFF' build/release/CMakeCache.txt; then
  targets+=(show_data)
fi
cmake --build build/release -j"$(nproc)" --target "${targets[@]}"
files=(demo.zip intro.mp3 main.mp3 end.mp3)
mkdir -p show
for f in "${files[@]}"; do
  if [ ! -f "show/$f" ]; then
    if [ -f "build/release/show-data/$f" ]; then
      cp "build/release/show-data/$f" "show/$f"
    elif [ -x build/release/quellbrook-make-data ]; then
      build/release/quellbrook-make-data show/
      break
    fi
  fi
done
exec build/release/quellbrook --data show "$@"

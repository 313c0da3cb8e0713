#!/usr/bin/env bash
# Builds the release program and its tools, and plays the show from show/ (extra arguments
# go to the program, e.g. --fullscreen 1024x768:16).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j"$(nproc)" --target quellbrook quellbrook-makedata quellbrook-scn
mkdir -p show
if { [ ! -f show/demo.zip ] || [ ! -f show/intro.mp3 ] || [ ! -f show/main.mp3 ] || [ ! -f show/end.mp3 ]; } &&
   [ -x build/release/quellbrook-make-data ]; then
  build/release/quellbrook-make-data show/
fi
exec build/release/quellbrook --data show "$@"

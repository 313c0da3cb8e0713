#!/usr/bin/env bash
# The web page's tests: builds build/web/ (scripts/web.sh) and the native
# program, then drives the page in Debian's headless Chromium, served on
# 127.0.0.1, against the native program's --shot frames.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/web.sh
bash scripts/deps.sh chromium
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target quellbrook
node platform/web/test/pagetest.mjs build/web build/release/quellbrook show

#!/usr/bin/env bash
# The web page's tests: builds build/web/ (scripts/web.sh) and the native
# program, then drives the page in Debian's headless Chromium, served on
# 127.0.0.1, against the native program's --shot frames.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/web.sh
if ! dpkg-query -W -f='${Status}' chromium 2>/dev/null | grep -q "install ok installed"; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends chromium
  else
    echo "Missing packages. Run as root:" >&2
    echo "  apt-get install -y chromium" >&2
    exit 1
  fi
fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target quellbrook
node platform/web/test/pagetest.mjs build/web build/release/quellbrook show

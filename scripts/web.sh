#!/usr/bin/env bash
# Builds the show for web browsers into build/web/: the page, its scripts, the
# program as WebAssembly and the generated show beside it. Installs what it
# needs from Debian (as root; otherwise it prints the line) and npm.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

web=(clang-16 lld-16 wasi-libc libc++-16-dev-wasm32 libc++abi-16-dev-wasm32 libclang-rt-16-dev-wasm32 binaryen)
command -v npm >/dev/null || web+=(nodejs npm)
# Another apt-get (an update, unattended upgrades) may hold dpkg's lock: apt
# then waits for it up to ten minutes, naming the process, instead of failing.
apt_config=$(mktemp)
trap 'rm -f "$apt_config"' EXIT
echo 'DPkg::Lock::Timeout "600";' >"$apt_config"
APT_CONFIG=$apt_config bash scripts/deps.sh "${web[@]}"

# The page's libraries, as locked in package-lock.json.
(cd platform/web && npm ci --no-audit --no-fund --loglevel=error)

# The show itself is made by the native data generator, as for play.sh.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if { [ ! -f show/demo.zip ] || [ ! -f show/intro.mp3 ] || [ ! -f show/main.mp3 ] || [ ! -f show/end.mp3 ]; }; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release -j"$(nproc)" --target quellbrook-makedata
  mkdir -p show
  build/release/quellbrook-make-data show/
fi

# The program for wasm32-wasi.
cmake -S platform/web -B build/wasm -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/platform/web/wasi-toolchain.cmake" "${launcher[@]}" >/dev/null
cmake --build build/wasm -j"$(nproc)"
# The same program for browsers without JSPI: binaryen's asyncify pass lets it
# unwind and rewind its stack at the imports that wait for the page (opening a
# file or writing a log line may give the page a turn while the show prepares;
# opening a track waits for its decoding).
wasm-opt build/wasm/quellbrook.wasm --asyncify \
  --pass-arg=asyncify-imports@qb.nextFrame,qb.breathe,qb.audioOpen,wasi_snapshot_preview1.path_open,wasi_snapshot_preview1.fd_write -O2 \
  -o build/wasm/quellbrook-asyncify.wasm

out=build/web
rm -rf "$out"
mkdir -p "$out/lib/browser_wasi_shim"
cp platform/web/page/index.html platform/web/page/quellbrook.js platform/web/page/jpeg.js platform/web/page/asyncify.js "$out/"
cp build/wasm/quellbrook.wasm build/wasm/quellbrook-asyncify.wasm "$out/"
modules=platform/web/node_modules
cp "$modules"/@bjorn3/browser_wasi_shim/dist/*.js "$out/lib/browser_wasi_shim/"
cp "$modules"/fflate/esm/browser.js "$out/lib/fflate.js"
cp "$modules"/@cwasm/jpeg-turbo/jpeg-turbo.wasm "$out/lib/"
cp "$modules"/mpg123-decoder/dist/mpg123-decoder.min.js "$out/lib/"
cp show/demo.zip show/intro.mp3 show/main.mp3 show/end.mp3 "$out/"

echo
echo "The page is in $out/ ($(du -sh "$out" | cut -f1), quellbrook.wasm $(du -h "$out/quellbrook.wasm" | cut -f1)," \
  "quellbrook-asyncify.wasm $(du -h "$out/quellbrook-asyncify.wasm" | cut -f1))."
echo "Serve it and open it in a browser with WebAssembly (Chromium with JSPI runs quellbrook.wasm, the others quellbrook-asyncify.wasm):"
echo "  python3 -m http.server --bind 127.0.0.1 -d $out 8000"
echo "  http://127.0.0.1:8000/"

#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the tools need.
# As root it runs apt-get; otherwise it prints the line to run. Packages named
# as arguments are wanted as well (the web build's).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libsdl2-dev libminizip-dev zlib1g-dev libjpeg62-turbo-dev libpng-dev
  libmpg123-dev libmp3lame-dev libimgui-dev libstb-dev libfreetype-dev fonts-dejavu-core
  libgtest-dev libbenchmark-dev xvfb xauth libx11-dev libxtst-dev openbox
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  desktop-file-utils dpkg-dev lintian librsvg2-bin appstream
)
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi

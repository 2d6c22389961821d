#!/usr/bin/env bash
# Installs the Debian packages the build, the game and the tests need.
# Skips the install when everything is already there.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev libstb-dev
  libopenal-dev sox libsox-fmt-all
  libsqlite3-dev libhiredis-dev libcpp-httplib-dev libboost-dev libssl-dev zlib1g-dev libbrotli-dev redis-server redis-tools
  libcurl4-openssl-dev
  libglfw3-dev libgles-dev libegl-dev libgl1-mesa-dri libx11-dev
  xvfb xauth xdotool imagemagick desktop-file-utils
  emscripten nodejs chromium python3 fonttools)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm comes with some builds of nodejs; Debian's own nodejs needs the npm package.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

#!/usr/bin/env bash
# Builds the minimal page into OUT (default build/web-minimal/): minimal.js,
# minimal.wasm and index.html, with the flags the game's browser build uses.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../../build/web-minimal}
mkdir -p "$out"
NODE_PATH=/usr/share/nodejs emcc -Os -sENVIRONMENT=web -sUSE_GLFW=3 -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 \
  "$here/minimal.c" -o "$out/minimal.js"
cp "$here/index.html" "$out/index.html"

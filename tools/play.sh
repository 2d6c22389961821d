#!/usr/bin/env bash
# Builds the game and plays it: in a window when there is a display (DISPLAY
# or WAYLAND_DISPLAY set), otherwise the built-in player wins five levels
# headless and prints a summary. Extra arguments go to the game instead.
# Builds the online service beside it (build/release/zigzag-server).
#   JOBS=N tools/play.sh ...   build jobs at once (default: nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-$(nproc)}" --target zigzag zigzag-server
if [[ $# -gt 0 ]]; then
  exec build/release/zigzag "$@"
elif [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec build/release/zigzag
else
  exec build/release/zigzag --headless --autoplay --levels 5
fi

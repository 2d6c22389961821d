#!/usr/bin/env bash
# Draws the screenshot the web app manifest shows when the game is installed
# (game/web/page/screenshots/menu.png, 720x1280): the game's own menu after
# 90 frames, drawn offscreen by the desktop build.
#   tools/make_web_screenshot.sh   (builds the ci preset's zigzag if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -x build/ci/zigzag ]] || { cmake --preset ci >/dev/null && cmake --build --preset ci -j 4 --target zigzag; }
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
mkdir -p game/web/page/screenshots
build/ci/zigzag --headless --seed 7 --window 720x1280 --frames 90 --data-dir "$data" \
  --screenshot game/web/page/screenshots/menu.png >/dev/null
echo "wrote game/web/page/screenshots/menu.png"

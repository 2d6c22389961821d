#!/usr/bin/env bash
# Builds and runs the window benchmark (window_bench.cpp) on a display of its
# own: Xvfb with Mesa's software rasteriser. Arguments go to window_bench
# (FRAMES RUNS, and --before DIR to run an older build's game_window beside).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-$(nproc)}" --target window_bench bare_window game_window
exec xvfb-run -a -s "-screen 0 1280x2000x24" env LIBGL_ALWAYS_SOFTWARE=1 build/release/bench/window_bench "$@"

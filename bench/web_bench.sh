#!/usr/bin/env bash
# Size and speed of the browser build beside the minimal emscripten + GLFW
# page and the desktop build, on this machine: builds all three, then prints
# the figures (see bench/web_bench.mjs).
#   bench/web_bench.sh      (ZIGZAG_BENCH_RUNS, ZIGZAG_BENCH_SECONDS to change the sampling)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-$(nproc)}" --target zigzag zigzag-server
tools/web.sh --build-only
bench/web_minimal/build.sh build/web-minimal
(cd tests/web && { cmp -s package-lock.json node_modules/.installed-from-lock.json 2>/dev/null || {
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error &&
  cp package-lock.json node_modules/.installed-from-lock.json; }; })
exec node bench/web_bench.mjs build/release/zigzag --server build/release/zigzag-server "$@"

#!/usr/bin/env bash
# Size and speed of the browser build beside the desktop build's, on this
# machine: builds both, then prints the figures (see bench/web_bench.mjs).
#   bench/web_bench.sh      (ZIGZAG_BENCH_RUNS, ZIGZAG_BENCH_SECONDS to change the sampling)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-$(nproc)}" --target zigzag zigzag-server
tools/web.sh --build-only
(cd tests/web && { cmp -s package-lock.json node_modules/.package-lock.json 2>/dev/null ||
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error; })
exec node bench/web_bench.mjs build/release/zigzag

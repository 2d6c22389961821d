#!/usr/bin/env bash
# The browser tests: installs playwright-core from the lock file (no browser
# download; the system's chromium is driven) and runs them against the web
# build in build/web/ (tools/web.sh --build-only makes it).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
if [[ ! -f ../../build/web/index.html ]]; then
  echo "tests/web: build/web/ is missing; run tools/web.sh --build-only first" >&2
  exit 2
fi
if ! cmp -s package-lock.json node_modules/.package-lock.json 2>/dev/null; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
fi
exec node --test --test-concurrency=1 web_test.mjs

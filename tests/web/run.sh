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
# npm ci runs only when the lock file changed since the last install: a copy
# of the lock file it installed from is kept in node_modules/ (npm's own
# node_modules/.package-lock.json has another layout and never matches).
if ! cmp -s package-lock.json node_modules/.installed-from-lock.json 2>/dev/null; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.installed-from-lock.json
fi
exec node --test --test-concurrency=1 web_test.mjs

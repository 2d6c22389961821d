#!/usr/bin/env bash
# Builds the browser build into build/web/ and serves that folder on
# 127.0.0.1:PORT (default 8080) until stopped with Ctrl-C, through
# zigzag-server: the page and the game's online service (leaderboards,
# achievements, house ads; build/web-service.sqlite) share one origin.
#
#   tools/web.sh [PORT]       build and serve; open http://127.0.0.1:PORT/
#   tools/web.sh --build-only only build
#
# Page parameters for testers: ?seed=N, ?autoplay=1 (the built-in player),
# ?levels=N (with autoplay); ?replay=ID opens a replay kept by the service
# (a run shared as a link). JOBS=N sets the build jobs at once (default:
# nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
port=8080
build_only=0
for arg in "$@"; do
  case "$arg" in
    --build-only) build_only=1 ;;
    -h|--help) sed -n '2,/^[^#]/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    ''|*[!0-9]*) echo "web.sh: unknown argument '$arg' (a port number or --build-only)" >&2; exit 2 ;;
    *) port=$arg ;;
  esac
done
tools/install-deps.sh
cmake --preset web >/dev/null
jobs=${JOBS:-$(nproc)}
cmake --build --preset web -j "$jobs"
((build_only)) && exit 0
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target zigzag-server
exec build/release/zigzag-server --listen "127.0.0.1:$port" --web build/web --db build/web-service.sqlite

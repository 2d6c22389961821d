#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the release build with
# warnings as errors, the browser build and its tests in headless Chromium,
# then the fuzzers (clang) for a bounded run each, the soak under the address
# sanitizer and the service tests under the thread one.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc)
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"
# The browser build (emscripten) and the browser tests against it.
tools/web.sh --build-only
tests/web/run.sh
# Fuzzers: clang with libFuzzer, a bounded run of each.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzzers
ctest --test-dir build/fuzz -R '^fuzz\.' -j "$jobs" --output-on-failure
# Soak: the built-in player under the address and undefined-behaviour sanitizers.
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs" --target soak_test
ctest --test-dir build/asan -L soak --output-on-failure
# Threads: the service layers' tests under ThreadSanitizer (completions from
# worker threads arriving during scene reloads).
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

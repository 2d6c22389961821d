#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the release build with
# warnings as errors, then the fuzzers (clang) for a bounded run each.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc)
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --test-dir build/fuzz -R '^fuzz\.' -j "$jobs" --output-on-failure

#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the release build with
# warnings as errors, the browser build and its tests in headless Chromium,
# then the fuzzers (clang) for a bounded run each, the soak under the address
# sanitizer and the service tests under the thread one.
#
# Every stage runs even when an earlier one failed (a stage whose build
# failed skips only its own tests); the failures are listed at the end and
# the exit status is 1 when there was any.
#   JOBS=N tools/test.sh      build and test jobs at once (default: nproc)
set -uo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh || exit 1
jobs=${JOBS:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "test.sh: JOBS must be a whole number >= 1, not '$jobs'" >&2; exit 2; }

failed=()
# stage NAME COMMAND...: runs the command, notes NAME when it fails.
stage() {
  local name=$1
  shift
  echo "== $name"
  if ! "$@"; then
    echo "== $name: FAILED" >&2
    failed+=("$name")
    return 1
  fi
}

stage "ci build" sh -c "cmake --preset ci >/dev/null && cmake --build --preset ci -j $jobs" &&
  stage "ci tests" ctest --preset ci -j "$jobs"
# The browser build (emscripten) and the browser tests against it.
stage "browser build" env JOBS="$jobs" tools/web.sh --build-only &&
  stage "browser tests" tests/web/run.sh
# Fuzzers: clang with libFuzzer, a bounded run of each.
stage "fuzz build" sh -c "cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j $jobs --target fuzzers" &&
  stage "fuzz runs" ctest --test-dir build/fuzz -R '^fuzz\.' -j "$jobs" --output-on-failure
# Soak: the built-in player under the address and undefined-behaviour sanitizers.
stage "asan build" sh -c "cmake --preset asan >/dev/null && cmake --build --preset asan -j $jobs --target soak_test" &&
  stage "asan soak" ctest --test-dir build/asan -L soak --output-on-failure
# Threads: the service layers' tests under ThreadSanitizer (completions from
# worker threads arriving during scene reloads).
stage "tsan build" sh -c "cmake --preset tsan >/dev/null && cmake --build --preset tsan -j $jobs" &&
  stage "tsan tests" ctest --preset tsan -j "$jobs"

if ((${#failed[@]})); then
  echo "test.sh: ${#failed[@]} stage(s) failed:" >&2
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "test.sh: every stage passed"

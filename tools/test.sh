#!/usr/bin/env bash
# Builds everything and runs every test: a normal build, one without the
# tests (-DBUILD_TESTING=OFF), then the unit tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, the threaded
# tests under ThreadSanitizer, a 32-bit x86
# build with its tests, and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh

jobs=$(nproc)
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# ctest's summary ends the output; a failing test's own words are far above
# it, so they are repeated last, where a short tail of the log still shows them.
run_tests() {  # build-dir, ctest arguments...
  local dir=$1; shift
  (cd "$dir" && ctest --output-on-failure "$@") && return 0
  echo "== what the failing tests reported (from $dir/Testing/Temporary/LastTest.log) =="
  grep -E 'FAIL|Failure|ERROR|runtime error|Sanitizer' "$dir/Testing/Temporary/LastTest.log" | tail -30
  exit 1
}

build_and_test() {  # build-dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  run_tests "$dir" -j "$jobs" --timeout 600
}

build_and_test build
# The library, tools and examples alone, as a packager builds them.
cmake -S . -B build-notests -G Ninja -DBUILD_TESTING=OFF >/dev/null
cmake --build build-notests -j "$jobs"
build_and_test build-asan -DSANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug
# ThreadSanitizer: the tests that run the playback thread (ctest label "threads").
cmake -S . -B build-tsan -G Ninja -DSANITIZE=thread -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 run_tests build-tsan -L threads -j "$jobs" --timeout 600
# 32-bit x86, the player's own platform: the same tests with the 32-bit layout.
build_and_test build-m32 -DCMAKE_TOOLCHAIN_FILE=tools/m32-toolchain.cmake

# Fuzz smoke: each libFuzzer target for a short while on its seed corpus (clang).
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers
run_tests build-fuzz -L fuzz -j 3

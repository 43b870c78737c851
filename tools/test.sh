#!/usr/bin/env bash
# Builds everything and runs every test: a normal build, then the unit tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, the threaded
# tests under ThreadSanitizer, a 32-bit x86
# build with its tests, and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh

jobs=$(nproc)
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

build_and_test() {  # build-dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

build_and_test build
build_and_test build-asan -DSANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug
# ThreadSanitizer: the tests that run the playback thread (ctest label "threads").
cmake -S . -B build-tsan -G Ninja -DSANITIZE=thread -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-tsan -j "$jobs"
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest -L threads --output-on-failure -j "$jobs" --timeout 600)
# 32-bit x86, the player's own platform: the same tests with the 32-bit layout.
build_and_test build-m32 -DCMAKE_TOOLCHAIN_FILE=tools/m32-toolchain.cmake

# Fuzz smoke: each libFuzzer target for a short while on its seed corpus (clang).
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers
(cd build-fuzz && ctest -L fuzz --output-on-failure -j 3)

#!/usr/bin/env bash
# Builds everything and runs every test: a normal build, one without the
# tests (-DBUILD_TESTING=OFF), the size build that ships (MinSizeRel), then the unit tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, the threaded
# tests under ThreadSanitizer, a 32-bit x86
# build with its tests, and a short run of each fuzz target.
#
# Every leg runs even when one before it failed. The output ends with where
# the build folders are, a line per leg, the skipped tests with the reason
# they give, and last, alone, the sum of all legs:
# "N passed, N failed, N skipped" (tools/test_summary.py). The status is 0
# when nothing failed.
set -uo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh || exit 1

jobs=${JOBS:-$(nproc)}  # JOBS=N for fewer on a shared machine
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
legs=()  # LEG=JUNIT_FILE for the summary; LEG= did not build, LEG=BUILT has no tests

# ctest's summary ends a leg's output; a failing test's own words are far
# above it, so they are repeated after it, where a short tail of the log
# still shows them.
run_tests() {  # build-dir, ctest arguments...
  local dir=$1; shift
  local junit=$PWD/$dir/Testing/summary.xml
  rm -f "$junit"
  legs+=("$dir=$junit")
  (cd "$dir" && ctest --output-on-failure --output-junit "$junit" "$@") && return 0
  echo "== what the failing tests reported (from $dir/Testing/Temporary/LastTest.log) =="
  grep -E 'FAIL|Failure|ERROR|runtime error|Sanitizer' "$dir/Testing/Temporary/LastTest.log" | tail -30
}

# Configures and builds a leg; false (the leg noted as not built) on failure.
build() {  # build-dir, cmake --build arguments..., --, extra cmake arguments...
  local dir=$1; shift
  local targets=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do targets+=("$1"); shift; done
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null && cmake --build "$dir" -j "$jobs" ${targets[@]+"${targets[@]}"} && return 0
  legs+=("$dir=")
  return 1
}

build_and_test() {  # build-dir, extra cmake arguments...
  local dir=$1; shift
  build "$dir" -- "$@" && run_tests "$dir" -j "$jobs" --timeout 600
}

build_and_test build
# The library, tools and examples alone, as a packager builds them.
build build-notests -- -DBUILD_TESTING=OFF && legs+=("build-notests=BUILT")
# The size build takes code of its own (the __OPTIMIZE_SIZE__ branches,
# player/size_build.h): its unit, render and live tests, whose checksums are
# the default build's, so both builds give the same bytes. The web module and
# the packaging tests do not depend on the player's build type.
build build-size -- -DCMAKE_BUILD_TYPE=MinSizeRel &&
  run_tests build-size -j "$jobs" --timeout 600 -E '^(web|snippets|install)[._]'
build_and_test build-asan -DSANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug
# ThreadSanitizer: the tests that run the playback thread (ctest label "threads").
build build-tsan -- -DSANITIZE=thread -DCMAKE_BUILD_TYPE=Debug &&
  TSAN_OPTIONS=halt_on_error=1 run_tests build-tsan -L threads -j "$jobs" --timeout 600
# 32-bit x86, the player's own platform: the same tests with the 32-bit layout.
build_and_test build-m32 -DCMAKE_TOOLCHAIN_FILE=tools/m32-toolchain.cmake

# Fuzz smoke: each libFuzzer target for a short while on its seed corpus (clang).
CC=clang CXX=clang++ build build-fuzz --target fuzzers -- && run_tests build-fuzz -L fuzz -j 3

echo "== summary =="
echo "build folders (under $PWD): ${legs[*]%%=*}"
exec python3 tools/test_summary.py "${legs[@]}"

#!/usr/bin/env bash
# Long fuzz runs: builds the fuzz targets (clang, build-fuzz) and runs each for
# SECONDS (default 1800) on WORKERS parallel processes (default half the
# cores), keeping a growing corpus in build-fuzz/fuzz-corpus/<target>.
# Faults land as crash-*/leak-*/oom-*/timeout-* files in build-fuzz/fuzz-findings/.
#   tools/fuzz-long.sh [SECONDS] [TARGET...]   (targets: fuzz_load fuzz_render fuzz_song)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-1800}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_load fuzz_render fuzz_song)
workers=${WORKERS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja >/dev/null
cmake --build build-fuzz --target fuzz_seeds "${targets[@]}"

findings=build-fuzz/fuzz-findings
mkdir -p "$findings" build-fuzz/fuzz-bin
for target in "${targets[@]}"; do
  corpus=build-fuzz/fuzz-corpus/$target
  mkdir -p "$corpus"
  seeds=build-fuzz/tests/fuzz/seeds/modules
  [ "$target" = fuzz_song ] && seeds=build-fuzz/tests/fuzz/seeds/descriptions
  log=build-fuzz/fuzz-$target.log
  # The fork driver starts the binary anew for every pass: run a private copy
  # so that a rebuild of build-fuzz meanwhile cannot change it under the run.
  binary=build-fuzz/fuzz-bin/$target.$$
  cp "build-fuzz/bin/$target" "$binary"
  echo "== $target: $seconds s on $workers workers, log in $log"
  # -fork keeps going after a finding, so one fault does not end the run.
  status=0
  "$binary" -fork="$workers" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
    -artifact_prefix="$findings/$target-" "$corpus" "$seeds" >"$log" 2>&1 || status=$?
  # The fork driver prints one status line per pass; the last has the totals.
  grep -E '^#[0-9]+' "$log" | tail -1 || true
  echo "exit status $status; findings so far:"
  ls "$findings" | grep "^$target-" || echo "  none"
done

#!/usr/bin/env bash
# Our player beside libxmp and libopenmpt on whole songs, best of several
# alternating runs (see players_bench.cpp): first each library rendering in
# one process, then whole programs, modplay --raw /dev/null against xmp and
# openmpt123, by user plus system CPU time.
#   bench/compare_players.sh [--runs N] FILE...
# Builds players_bench and modplay in BUILD (default build/) first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
[ $# -gt 0 ] || { echo "usage: $0 [--runs N] FILE..." >&2; exit 2; }
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target players_bench modplay >/dev/null
for tool in xmp openmpt123; do
  command -v "$tool" >/dev/null || echo "$tool is not installed (tools/setup-debian.sh): its column fails" >&2
done
"$build/bin/players_bench" --songs "$@"
echo
"$build/bin/players_bench" --processes "$@"

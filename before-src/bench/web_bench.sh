#!/usr/bin/env bash
# The web build's goals: modplayer.wasm at most 40,000 bytes and at most
# 20,000 gzipped (gzip -9), and in the same build, in headless Chromium,
# rendering at 200 times real time or more with no 128-frame quantum of the
# worklet missed (web_bench.mjs says how each is measured).
#   bench/web_bench.sh [--runs N] [--live SECONDS] [FILE...]
# (default: assets/song.xm, best of 3 runs, 30 s live)
# Builds the site with tools/web.sh --build into WEB_BUILD_DIR (build-web)
# and WEB_DIST (build-web/bench-site); installs playwright-core into
# build-web/npm; CHROMIUM names the browser when it is not chromium on PATH.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
live=30 runs=3
while [ $# -gt 1 ]; do
  case $1 in
    --live) live=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || set -- "$root/assets/song.xm"
browser=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$browser" ] || { echo "$0: chromium is not installed (tools/setup-debian.sh)" >&2; exit 1; }

build=${WEB_BUILD_DIR:-$root/build-web}
site=${WEB_DIST:-$build/bench-site}
WEB_BUILD_DIR=$build WEB_DIST=$site "$root/tools/web.sh" --build >/dev/null
bytes=$(stat -c %s "$site/modplayer.wasm")
gzipped=$(gzip -9c "$site/modplayer.wasm" | wc -c)
size_ok=1
[ "$bytes" -le 40000 ] && [ "$gzipped" -le 20000 ] || size_ok=0
echo "modplayer.wasm: $bytes bytes (goal 40000), $gzipped gzipped (goal 20000)$([ $size_ok = 1 ] || echo ': GOAL MISSED')"

"$root/tests/web/browser/install.sh" "$build/npm"
cp "$root/bench/web_bench.mjs" "$build/npm/"  # beside its node_modules
speed_ok=1
node "$build/npm/web_bench.mjs" "$site" "$browser" "$runs" "$live" "$@" || speed_ok=0
[ $size_ok = 1 ] && [ $speed_ok = 1 ]

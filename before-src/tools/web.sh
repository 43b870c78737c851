#!/usr/bin/env bash
# The player on the web: builds the WebAssembly module and its site with
# Debian's emscripten into web/dist/ (the page index.html with its song.xm,
# modplayer.js, modplayer.wasm, the AudioWorklet processor
# modplayer-worklet.js, the declarations modplayer.d.ts and
# modplayer-worklet.d.ts, package.json), then serves web/dist on 127.0.0.1
# (a local address, where the page's AudioWorklet is allowed).
#   tools/web.sh            build and serve on http://127.0.0.1:8000/
#   tools/web.sh --build    build only
#   PORT=8080 tools/web.sh  another port
# WEB_BUILD_DIR (build-web) and WEB_DIST (web/dist) move the build and the site.
set -euo pipefail
cd "$(dirname "$0")/.."

build_only=0
case "${1:-}" in
  --build) build_only=1 ;;
  "") ;;
  *) echo "usage: tools/web.sh [--build]" >&2; exit 2 ;;
esac

if ! command -v emcmake >/dev/null 2>&1; then
  echo "tools/web.sh: emscripten is missing (apt-get install emscripten)" >&2
  exit 1
fi
# Debian's emscripten looks for its JavaScript modules (acorn) where Debian's
# node packages live, which a Node installed elsewhere does not search.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

dir=${WEB_BUILD_DIR:-build-web}
emcmake cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build "$dir"
dist=${WEB_DIST:-web/dist}
rm -rf "$dist"
cp -r "$dir/web/site" "$dist"
wasm=$dist/modplayer.wasm
echo "$dist: modplayer.wasm $(stat -c %s "$wasm") bytes, $(gzip -9c "$wasm" | wc -c) gzipped"

[ "$build_only" = 1 ] && exit 0
port=${PORT:-8000}
echo "serving $dist on http://127.0.0.1:$port/ (Ctrl-C ends)"
exec python3 -m http.server --bind 127.0.0.1 --directory "$dist" "$port"

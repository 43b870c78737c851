#!/usr/bin/env bash
# The web build in Node: builds the site (tools/web.sh --build) into the
# work directory, checks its renders, controls and queries against modplay,
# and packs it as an npm package that a Node program installs and plays
# from. Skips (77) where emscripten, Node or npm is missing.
# Arguments: source-dir bin-dir write_web_fixtures work-dir
set -euo pipefail
src=$1 bin=$2 writer=$3 work=$4
command -v emcmake >/dev/null 2>&1 || { echo "SKIP: emscripten is not installed"; exit 77; }
command -v node >/dev/null 2>&1 || { echo "SKIP: node is not installed"; exit 77; }
command -v npm >/dev/null 2>&1 || { echo "SKIP: npm is not installed"; exit 77; }

rm -rf "$work/fixtures" "$work/site" "$work/package" && mkdir -p "$work/fixtures/good" "$work/fixtures/bad"
WEB_BUILD_DIR="$work/build" WEB_DIST="$work/site" "$src/tools/web.sh" --build
for file in index.html modplayer.js modplayer.wasm modplayer.d.ts modplayer-worklet.js modplayer-worklet.d.ts song.xm package.json; do
  [ -s "$work/site/$file" ] || { echo "FAIL: the site has no $file"; exit 1; }
done

"$writer" "$work/fixtures"
node "$src/tests/web/node_render_test.mjs" "$work/site" "$bin/modplay" "$work/fixtures" "$src/assets/song.xm"
node "$src/tests/web/node_controls_test.mjs" "$work/site" "$bin/modplay" "$src/assets/song.xm"

# The package: npm pack holds the module, its runtime, its declarations and the
# licence, and a program that installs the tarball plays from it (the .wasm
# found beside modplayer.js inside node_modules).
mkdir -p "$work/package/app"
tarball=$(cd "$work/site" && npm pack --silent --pack-destination "$work/package")
listing=$(tar -tzf "$work/package/$tarball" | LC_ALL=C sort | tr '\n' ' ')
[ "$listing" = "package/LICENSE package/modplayer-worklet.d.ts package/modplayer-worklet.js package/modplayer.d.ts package/modplayer.js package/modplayer.wasm package/package.json " ] ||
  { echo "FAIL: the package holds $listing"; exit 1; }
cd "$work/package/app"
echo '{ "name": "app", "private": true, "type": "module" }' > package.json
npm install --silent --offline --no-audit --no-fund "../$tarball"
cat > play.js <<'SCRIPT'
import { readFileSync } from 'node:fs';
import { createPlayer } from 'modplayer';
const player = await createPlayer();
player.open(new Uint8Array(readFileSync(process.argv[2])));
const frames = player.render(48000);
if (frames.length !== 96000 || !frames.some((value) => value !== 0) || player.duration <= 0) process.exit(1);
console.log(`ok: the installed package plays "${player.title.trimEnd()}", ${player.duration} ms`);
SCRIPT
node play.js "$src/assets/song.xm"

#!/usr/bin/env bash
# The site in headless Chromium (browser_test.mjs): builds it (tools/web.sh
# --build) into the work directory, installs the library that drives the
# browser (playwright-core, as pinned in browser/package-lock.json) into the
# work directory too, and runs the test against Debian's Chromium. The
# screenshots it takes stay in the work directory. Skips (77) where
# emscripten, Node, npm or Chromium is missing.
# Arguments: source-dir bin-dir write_web_fixtures work-dir
# CHROMIUM names the browser when it is not chromium on PATH.
set -euo pipefail
src=$1 bin=$2 writer=$3 work=$4
command -v emcmake >/dev/null 2>&1 || { echo "SKIP: emscripten is not installed"; exit 77; }
command -v node >/dev/null 2>&1 || { echo "SKIP: node is not installed"; exit 77; }
command -v npm >/dev/null 2>&1 || { echo "SKIP: npm is not installed"; exit 77; }
browser=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$browser" ] && [ -x "$browser" ] || { echo "SKIP: chromium is not installed"; exit 77; }

rm -rf "$work/fixtures" "$work/site" && mkdir -p "$work/fixtures/good" "$work/fixtures/bad"
WEB_BUILD_DIR="$work/build" WEB_DIST="$work/site" "$src/tools/web.sh" --build
"$writer" "$work/fixtures"

modules=$work/npm
"$src/tests/web/browser/install.sh" "$modules"

cp "$src/tests/web/browser_test.mjs" "$modules/"  # beside its node_modules
node "$modules/browser_test.mjs" "$work/site" "$bin/modplay" "$work/fixtures" "$src/assets/song.xm" \
  "$browser" "$work/page.png" "$work/page-phone.png"

#!/usr/bin/env bash
# Installs the driver of the browser (playwright-core, as pinned in
# package-lock.json beside this script) into DIR/node_modules, once per lock
# file; it never fetches a browser of its own.
#   tests/web/browser/install.sh DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
modules=$1
if ! cmp -s "$here/package-lock.json" "$modules/package-lock.json" ||
   [ ! -f "$modules/node_modules/playwright-core/package.json" ]; then
  rm -rf "$modules" && mkdir -p "$modules"
  cp "$here/package.json" "$here/package-lock.json" "$modules/"
  (cd "$modules" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --silent --no-audit --no-fund)
fi

#!/usr/bin/env bash
# Builds the project and starts the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/bin/cubedemo ]; then
  exec build/bin/cubedemo
fi
song=$(ls assets/*.xm 2>/dev/null | head -n 1 || true)
[ -n "$song" ] && exec build/bin/modplay --info "$song"
echo "built: $(ls build/bin)"

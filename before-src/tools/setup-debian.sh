#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running need.
# Runs apt-get only when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build pkgconf g++ clang libclang-rt-14-dev libfuzzer-14-dev xz-utils
  libgtest-dev libbenchmark-dev
  libx11-dev libgl-dev libglu1-mesa-dev
  xvfb xauth x11-utils x11-apps libgl1-mesa-dri strace
  pulseaudio pulseaudio-utils
  openmpt123 libopenmpt-dev libxmp-dev xmp libsdl2-dev python3
  emscripten nodejs chromium
  g++-multilib libgtest-dev:i386 libx11-dev:i386 libgl-dev:i386 libglu1-mesa-dev:i386
  libgl1-mesa-dri:i386 libglx-mesa0:i386 libpulsedsp:i386
)

# The 32-bit x86 build takes its libraries from Debian's i386 architecture.
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386

missing=()
# The web build's package test needs npm. A Node installed from elsewhere
# brings its own npm, which Debian's npm package would conflict with.
command -v npm >/dev/null 2>&1 || missing+=(npm)
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running need;
# with --demo only those the demo needs (tools/demo.sh). Runs apt-get only
# when something is missing. On a system without dpkg it says which packages
# are needed and leaves the installing to the user.
#   setup-debian.sh [--demo]
set -euo pipefail

# The demo: a compiler, CMake and Ninja, Xlib and GL with GLU, and ALSA with
# its plugins (a sound server's among them), which the player loads to play
# where there is no OSS device.
demo_packages=(cmake ninja-build g++ libx11-dev libgl-dev libglu1-mesa-dev libasound2 libasound2-plugins)
packages=(
  cmake ninja-build pkgconf g++ clang libclang-rt-14-dev libfuzzer-14-dev xz-utils
  libgtest-dev libbenchmark-dev
  libx11-dev libgl-dev libglu1-mesa-dev
  xvfb xauth x11-utils x11-apps libgl1-mesa-dri strace
  pulseaudio pulseaudio-utils libasound2 libasound2-plugins
  openmpt123 libopenmpt-dev libxmp-dev xmp libsdl2-dev python3
  emscripten nodejs chromium
  g++-multilib libgtest-dev:i386 libx11-dev:i386 libgl-dev:i386 libglu1-mesa-dev:i386
  libgl1-mesa-dri:i386 libglx-mesa0:i386 libpulsedsp:i386
)

[ "${1:-}" = --demo ] && packages=("${demo_packages[@]}")
if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "$0: no dpkg and apt-get here; install these packages (Debian's names) or your system's equivalents:"
  echo "  ${packages[*]}"
  exit 0
fi

missing=()
if [ "${1:-}" != --demo ]; then
  # The 32-bit x86 build takes its libraries from Debian's i386 architecture.
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  # The web build's package test needs npm. A Node installed from elsewhere
  # brings its own npm, which Debian's npm package would conflict with.
  command -v npm >/dev/null 2>&1 || missing+=(npm)
fi
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

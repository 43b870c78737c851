#!/usr/bin/env bash
# Builds the demo alone, in build-demo/ (only the packages it needs, only its
# target, no tests), and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh --demo
cmake -S . -B build-demo -G Ninja -DBUILD_TESTING=OFF -DMODPLAYER_BUILD_EXAMPLES=OFF >/dev/null
if ! cmake --build build-demo --target help | grep -q '^cubedemo:'; then
  echo "$0: the demo needs Xlib, libGL with GLX and GLU (Debian: libx11-dev libgl-dev libglu1-mesa-dev)" >&2
  exit 1
fi
cmake --build build-demo -j "$(nproc)" --target cubedemo
demo=build-demo/bin/cubedemo
# The player finds the OSS device, else ALSA's default PCM (a sound server's
# on most desktops): no preload. Started with sudo: reach the desktop user's
# sound server.
if [ -n "${SUDO_UID:-}" ] && [ -z "${PULSE_SERVER:-}" ] && [ -S "/run/user/$SUDO_UID/pulse/native" ]; then
  export PULSE_SERVER=unix:/run/user/$SUDO_UID/pulse/native
  home=$(getent passwd "$SUDO_UID" | cut -d: -f6)
  [ -f "$home/.config/pulse/cookie" ] && export PULSE_COOKIE=$home/.config/pulse/cookie
fi
exec "$demo"

#!/usr/bin/env bash
# Builds the project and starts the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
demo=build/bin/cubedemo
if [ -x "$demo" ]; then
  # No OSS device, as on most desktops: play through the sound server's OSS
  # emulation (PulseAudio or PipeWire), preloading the library that padsp
  # uses; Debian 12's padsp script mangles that library's path.
  emulation=/usr/lib/$(gcc -dumpmachine)/pulseaudio/libpulsedsp.so
  if [ ! -e /dev/dsp ] && [ -f "$emulation" ]; then
    # Started with sudo: reach the desktop user's sound server.
    if [ -n "${SUDO_UID:-}" ] && [ -z "${PULSE_SERVER:-}" ] && [ -S "/run/user/$SUDO_UID/pulse/native" ]; then
      export PULSE_SERVER=unix:/run/user/$SUDO_UID/pulse/native
      home=$(getent passwd "$SUDO_UID" | cut -d: -f6)
      [ -f "$home/.config/pulse/cookie" ] && export PULSE_COOKIE=$home/.config/pulse/cookie
    fi
    LD_PRELOAD="$emulation${LD_PRELOAD:+ $LD_PRELOAD}" exec "$demo"
  fi
  exec "$demo"
fi
song=$(ls assets/*.xm 2>/dev/null | head -n 1 || true)
[ -n "$song" ] && exec build/bin/modplay --info "$song"
echo "built: $(ls build/bin)"

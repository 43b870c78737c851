#!/usr/bin/env bash
# Footprint of a size-optimised release build (MinSizeRel: -Os, the player's
# own objects -Oz with GCC 12 or later) on this machine (x86-64),
# and with --m32 also of the 32-bit x86 build:
#   - machine code of the player library (sum of its .text sections), with
#     its read-only data beside it, with MODs and without them (goal: within
#     12 KiB on x86-64 without MODs, the XM player);
#   - the stripped demo, and the same less the embedded song's bytes;
#   - the fixed state size, sizeof(PlayerState);
#   - the page-pool bytes our song takes once loaded.
set -euo pipefail
cd "$(dirname "$0")/.."

report() {  # build dir, label, extra cmake arguments...
  local dir=$1 label=$2; shift 2
  cmake -S . -B "$dir" -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=OFF "$@" >/dev/null
  cmake --build "$dir" --target modplayer modplayer_internal embedded_song >/dev/null
  # The installed archive for the sizes; the probe reads the player's state,
  # so it links the same objects with every name.
  local library=$dir/player/libmodplayer.a internal=$dir/player/libmodplayer_internal.a
  echo "== $label"
  # size -A lists every section of every member; sum by kind.
  size -A "$library" | awk -v label="$label" '
    $1 ~ /^\.text/   { text += $2 }
    $1 ~ /^\.rodata/ { rodata += $2 }
    $1 ~ /^\.data/   { data += $2 }
    END {
      printf "player code (.text): %d bytes (%.1f KiB", text, text / 1024
      if (label ~ /^x86-64 without MODs/) printf "; goal 12 KiB: %s", text <= 12288 ? "met" : "MISSED"
      printf ")\n"
      printf "player read-only data: %d bytes, initialised data: %d bytes\n", rodata, data
    }'
  # The probe sees the player's records as the library's objects do.
  local compiler=${CXX:-g++} flags=() mod=1
  [ "$label" = "x86-32" ] && flags=(-m32)
  [[ " $* " == *" -DMODPLAYER_MOD=OFF "* ]] && mod=0
  "$compiler" "${flags[@]}" -std=c++20 -Os -DMODPLAYER_MOD=$mod -I. tools/footprint_probe.cpp "$internal" \
    "$dir/assets/libembedded_song.a" -o "$dir/footprint_probe"
  "$dir/footprint_probe"
  if cmake --build "$dir" --target cubedemo >/dev/null 2>&1; then
    local demo=$dir/bin/cubedemo stripped=$dir/cubedemo.stripped
    strip -o "$stripped" "$demo"
    local bytes song
    bytes=$(stat -c %s "$stripped")
    song=$(stat -c %s assets/song.xm 2>/dev/null || echo 0)
    echo "stripped demo: $bytes bytes; without the $song-byte song: $((bytes - song)) bytes"
  else
    echo "stripped demo: no cubedemo target to build"
  fi
}

report build-footprint x86-64
# The same without MODs (the build option the packed demo takes).
report build-footprint-xm "x86-64 without MODs" -DMODPLAYER_MOD=OFF
# And without ALSA too (the build option that leaves live playback to OSS alone).
report build-footprint-oss "x86-64 without MODs and ALSA" -DMODPLAYER_MOD=OFF -DMODPLAYER_ALSA=OFF
if [ "${1:-}" = "--m32" ]; then
  report build-footprint-m32 x86-32 -DCMAKE_TOOLCHAIN_FILE=tools/m32-toolchain.cmake
fi

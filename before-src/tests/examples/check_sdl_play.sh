#!/usr/bin/env bash
# sdl_play under SDL's disk audio driver, which writes what the callback
# produced to a file, as fast as it comes: the file must start with exactly
# the bytes of `modplay --raw` for the same song, followed only by silence
# (the rest of the callback buffer in which the song ended).
#   check_sdl_play.sh BIN_DIR SONG WORK_DIR
set -euo pipefail
bin=$1 song=$2 work=$3
[ -x "$bin/sdl_play" ] || { echo "SKIP: sdl_play was not built (no SDL2)"; exit 77; }
rm -rf "$work" && mkdir -p "$work"
"$bin/modplay" --raw "$work/expected.raw" "$song" 2>/dev/null
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sdl.raw" SDL_DISKAUDIODELAY=0 \
  timeout 60 "$bin/sdl_play" "$song" >"$work/sdl_play.out"
expected=$(stat -c %s "$work/expected.raw")
written=$(stat -c %s "$work/sdl.raw")
[ "$written" -ge "$expected" ] || { echo "sdl_play wrote $written bytes, modplay --raw $expected"; exit 1; }
cmp -n "$expected" "$work/expected.raw" "$work/sdl.raw"
[ "$(tail -c +"$((expected + 1))" "$work/sdl.raw" | tr -d '\0' | wc -c)" -eq 0 ] \
  || { echo "sdl_play wrote sound after the song's end"; exit 1; }
echo "sdl_play: $expected bytes as modplay --raw, then $((written - expected)) bytes of silence"

#!/usr/bin/env bash
# sdl_play under SDL's disk audio driver, which writes what the callback
# produced to a file, as fast as it comes: the file must hold exactly the
# bytes of `modplay --raw` for the same song, followed only by silence (the
# rest of the callback buffer in which the song ended). Before it unpauses the
# device SDL's audio thread may already have written whole frames of silence
# (a busy machine lets it run first): those are skipped. At the device's
# own pace, SIGINT and SIGTERM each end it early, promptly and with status 0.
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
leading_zeros() { python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); print(len(d)-len(d.lstrip(b"\0")))' "$1"; }
skip=$(( $(leading_zeros "$work/sdl.raw") - $(leading_zeros "$work/expected.raw") ))
[ "$skip" -ge 0 ] && [ $((skip % 4)) -eq 0 ] || { echo "sdl_play's sound starts off the frame grid ($skip)"; exit 1; }
[ "$written" -ge $((expected + skip)) ] || { echo "sdl_play wrote $written bytes, modplay --raw $expected after $skip of silence"; exit 1; }
cmp -n "$expected" -i "0:$skip" "$work/expected.raw" "$work/sdl.raw"
[ "$(tail -c +"$((expected + skip + 1))" "$work/sdl.raw" | tr -d '\0' | wc -c)" -eq 0 ] \
  || { echo "sdl_play wrote sound after the song's end"; exit 1; }

for signal in INT TERM; do
  rm -f "$work/paced.raw"
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/paced.raw" "$bin/sdl_play" "$song" >/dev/null &
  player=$!
  # Sound in the file means the device was unpaused, after the handlers were
  # set: a signal before them would end sdl_play by default (a slow start on
  # a busy machine), not by the handler's stop.
  heard=0
  for _ in $(seq 400); do
    [ -s "$work/paced.raw" ] && [ "$(tr -d '\0' <"$work/paced.raw" | wc -c)" -gt 0 ] && { heard=1; break; }
    kill -0 "$player" 2>/dev/null || break
    sleep 0.05
  done
  [ $heard = 1 ] || { kill -KILL "$player" 2>/dev/null; echo "sdl_play at the device's pace played no sound"; exit 1; }
  kill -"$signal" "$player"
  status=0
  for _ in $(seq 50); do kill -0 "$player" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$player" 2>/dev/null && { kill -KILL "$player"; echo "sdl_play still plays 5 s after SIG$signal"; exit 1; }
  wait "$player" || status=$?
  [ "$status" -eq 0 ] || { echo "sdl_play ended with status $status on SIG$signal"; exit 1; }
done
echo "sdl_play: $skip bytes of silence, $expected bytes as modplay --raw, then $((written - expected - skip)) of silence; ends on SIGINT and SIGTERM"

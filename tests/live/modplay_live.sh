#!/usr/bin/env bash
# modplay as a live player, through the stand-in device and through ALSA's
# file plugin writing into it: what the device gets is exactly the offline
# render, for a module from a file or a pipe, with a start order or time;
# no device means one line that names the devices tried and exit status 4.
# modplay_terminal.sh tries the terminal.
#
#   modplay_live.sh BIN_DIR SONG.xm WORK_DIR
set -euo pipefail
bin=$1 song=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
cd "$work"
fail() { echo "FAIL ($through): $*" >&2; exit 1; }
trap 'status=$?; echo "FAIL: line $LINENO ended with status $status" >&2' ERR
through=OSS held=16  # the device's buffers: 16 fragments on OSS, 4 periods on ALSA
stand_in() {  # runs a command in the stand-in device; skips the test where it cannot
  local status=0
  "$bin/fake_dsp" --fast "$@" || status=$?
  [ $status -eq 77 ] && { echo "skipped: the stand-in device needs a private mount namespace"; exit 77; }
  return $status
}
bytes() { stat -c %s "$1"; }
starts_with() {  # file, prefix file: the prefix's bytes begin the file
  [ "$(bytes "$2")" -gt 0 ] && [ "$(bytes "$1")" -ge "$(bytes "$2")" ] && cmp -s -n "$(bytes "$2")" "$1" "$2"
}
silent_buffers() {  # file: how many whole 4096-byte buffers of zeros begin it
  od -An -v -tx1 -w4096 "$1" | awk '!found && $0 ~ /[1-9a-f]/ { found = NR } END { print found ? found - 1 : NR }'
}

live_checks() {  # in a folder of the leg's own
  mkdir -p "$work/$through" && cd "$work/$through"
  # The whole song, to where it would repeat: byte for byte the offline render.
  "$bin/modplay" --raw offline.raw "$song"
  stand_in --record live.raw -- "$bin/modplay" "$song" </dev/null >/dev/null
  cmp live.raw offline.raw || fail "live play differs from the offline render"

  # A song shorter than the device's buffer ends inside the player's start (which
  # then fails): it has gone to the device whole, and modplay ends with status 0.
  "$bin/write_live_song" short.xm 1 4
  "$bin/modplay" --raw offline-short.raw short.xm
  stand_in --record live-short.raw -- "$bin/modplay" short.xm </dev/null || fail "a short song ended with status $?"
  cmp live-short.raw offline-short.raw || fail "the short song's bytes differ from its render"

  # A volume step and a time limit: the render up to the limit comes first.
  "$bin/modplay" --raw offline-quiet.raw --volume 13 --seconds 2 "$song"
  stand_in --record live-quiet.raw -- "$bin/modplay" --volume 13 --seconds 2 "$song" </dev/null
  starts_with live-quiet.raw offline-quiet.raw || fail "--volume 13 live differs from its render"

  # A start order: at least the device's buffer of silence (the song held while
  # the position is set; a busy machine may let the thread add a held buffer or
  # two before the release), then the render from that order.
  "$bin/modplay" --raw offline-order.raw --start-order 2 --seconds 2 "$song"
  stand_in --record live-order.raw -- "$bin/modplay" --start-order 2 --seconds 2 "$song" </dev/null
  held_here=$(silent_buffers live-order.raw) quiet=$(silent_buffers offline-order.raw)
  [ "$held_here" -ge $((held + quiet)) ] || fail "--start-order does not begin with the held buffers ($held_here silent)"
  tail -c +$(( (held_here - quiet) * 4096 + 1 )) live-order.raw > live-order-music.raw
  starts_with live-order-music.raw offline-order.raw || fail "--start-order live differs from its render"

  # The module from a pipe, read once: as standard input ("-") or as
  # /dev/stdin, live play gives the bytes that the file gives (a short song).
  "$bin/write_live_song" piped.xm 4 16
  "$bin/modplay" --raw offline-piped.raw piped.xm
  for input in - /dev/stdin; do
    rm -f live-piped.raw
    cat piped.xm | stand_in --record live-piped.raw -- "$bin/modplay" "$input" >/dev/null ||
      fail "the module piped in as $input ended with status $?"
    cmp live-piped.raw offline-piped.raw || fail "the module piped in as $input plays differently"
  done

  # A playlist: each song in turn, each from its start, as its own render; a
  # file that cannot be used is reported and passed over (status 1 at the end).
  "$bin/write_live_song" second.xm 2 16
  "$bin/modplay" --raw offline-second.raw second.xm
  cat offline-piped.raw offline-second.raw > offline-playlist.raw
  status=0
  stand_in --record live-playlist.raw -- "$bin/modplay" piped.xm missing.xm second.xm </dev/null >/dev/null 2>playlist.err ||
    status=$?
  [ $status -eq 1 ] || fail "a playlist with a missing file ended with status $status, not 1"
  grep -q 'missing.xm' playlist.err || fail "the missing file of a playlist is not named: $(cat playlist.err)"
  cmp live-playlist.raw offline-playlist.raw || fail "a playlist plays differently from its songs' renders"

  # A start time: the device's buffer of silence while the song is held and
  # moved (the seek's first, partial buffer may be held too), then the render
  # from that time.
  "$bin/modplay" --raw offline-time.raw --start-time 30.5 --seconds 2 "$song"
  stand_in --record live-time.raw -- "$bin/modplay" --start-time 30.5 --seconds 2 "$song" </dev/null
  [ "$(silent_buffers live-time.raw)" -ge $held ] || fail "--start-time does not begin with the held buffers"
  python3 - live-time.raw offline-time.raw <<'PYTHON' || fail "--start-time live differs from its render"
import sys
live, offline = (open(path, "rb").read() for path in sys.argv[1:3])
start = len(live) - len(live.lstrip(b"\0"))
start -= start % 4  # whole frames of silence; the song may begin with zero values
sys.exit(0 if live[start:start + len(offline)] == offline else 1)
PYTHON
}

live_checks
# The same through ALSA, where this word size has it: its file plugin writes
# the stream into the stand-in's FIFO, as a sound card would take it.
cd "$work"
probe=0
"$bin/modplay" --device alsa:null --seconds 0.1 "$song" </dev/null 2>probe.err || probe=$?
[ $probe -eq 0 ] || grep -q 'libasound' probe.err || fail "modplay does not play through alsa:null: $(cat probe.err)"
if [ $probe -eq 0 ]; then
  through=ALSA held=4
  export MODPLAYER_DEVICE=alsa:file:FILE=/dev/dsp,FORMAT=raw
  live_checks
  unset MODPLAYER_DEVICE
  through=OSS
fi

# No sound device at all (outside the stand-in, on a machine without one, and
# an ALSA whose default PCM never opens): the device's own status, 4, and a
# line that names each device tried and how to choose one, also for a module
# that came through a pipe. A device named is the only one tried.
if [ ! -e /dev/dsp ]; then
  export ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$(dirname "$0")/alsa_no_default.conf
  no_device() {  # expected pattern, modplay arguments...
    local pattern=$1 status=0; shift
    cat "$song" | "$bin/modplay" "$@" - 2> nodevice.err >/dev/null || status=$?
    [ $status -eq 4 ] || fail "without a device ($*) the status is $status, not 4"
    [ "$(wc -l < nodevice.err)" -eq 1 ] && grep -Eq "$pattern" nodevice.err ||
      fail "without a device ($*) the message is not one line matching '$pattern': $(cat nodevice.err)"
  }
  no_device '^modplay: no sound device: /dev/dsp: .+; alsa:default: .+ \(--device or MODPLAYER_DEVICE names another\)$'
  no_device '^modplay: no sound device: /dev/dsp7: [^;]+ \(--device' --device /dev/dsp7
  MODPLAYER_DEVICE=alsa:nowhere no_device '^modplay: no sound device: alsa:nowhere: [^;]+ \(--device'
  MODPLAYER_DEVICE=alsa:nowhere no_device '^modplay: no sound device: /dev/dsp7: ' --device /dev/dsp7
fi
echo "modplay live: all checks passed"

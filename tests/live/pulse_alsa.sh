#!/usr/bin/env bash
# modplay on a desktop without OSS and without any preload: a private
# PulseAudio daemon with a null sink, reached through ALSA's default PCM
# (ALSA's pulse plugin, which serves "default" while a server runs). A
# recording of the sink's monitor must sound and line up with the offline
# render (by correlation: a server may resample). A quit signal stops it at
# once; killing the server in the middle of a song ends playback: modplay
# ends by itself, at once.
#
#   pulse_alsa.sh BIN_DIR WORK_DIR
set -euo pipefail
bin=$1 work=$2 here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; [ -f "$work/daemon.log" ] && tail -5 "$work/daemon.log" >&2; exit 1; }
trap 'status=$?; echo "FAIL: line $LINENO ended with status $status" >&2' ERR
rm -rf "$work" && mkdir -p "$work"
cd "$work"
. "$here/pulse_server.sh"
"$bin/write_live_song" song.xm 4 16  # 64 rows: 3.84 s
"$bin/modplay" --raw offline.raw song.xm
# The machine's own ALSA configuration, whose default PCM is the server's
# while one runs; an OSS device of the machine's own would come first.
unset ALSA_CONFIG_PATH MODPLAYER_DEVICE
[ -e /dev/dsp ] && export MODPLAYER_DEVICE=alsa:default
probe=0
"$bin/modplay" --device alsa:null --seconds 0.1 song.xm </dev/null 2> probe.err || probe=$?
if [ $probe -ne 0 ]; then
  grep -q 'libasound' probe.err || fail "modplay does not play through alsa:null: $(cat probe.err)"
  skip "no ALSA for modplay's word size: $(cat probe.err)"
fi
start_sound_server

start_recorder recording.raw
"$bin/modplay" song.xm </dev/null > modplay.out 2>&1 &
player=$!
await_stream $player streams.txt || true  # what there is: the checks below say what is missing
status=0
wait $player || status=$?
[ $status -eq 0 ] || fail "modplay through ALSA ended with $status: $(cat modplay.out)"
[ ! -s modplay.out ] || fail "modplay printed something: $(cat modplay.out)"
grep -q 'Sample Specification: s16le 2ch 48000Hz' streams.txt || fail "no 16-bit stereo 48000 Hz stream: $(cat streams.txt)"
sleep 0.5
stop_recorder
"$bin/correlate" recording.raw offline.raw 0.99 || fail "the recording does not line up with the render"

# A quit signal ends playback at once: a stop never waits for the device to
# play out what it holds (the server's null sink takes seconds to play out
# what a stream holds). Wall time on a busy machine may also count the
# scheduler's delays, so the stop is timed up to three times, and one stop
# within 500 ms is asked for: one that waits for the device misses every time.
quit_within() {  # ms: one stop of a playing modplay
  "$bin/modplay" --loop song.xm </dev/null > quit.out 2>&1 &
  player=$!
  await_stream $player quit-streams.txt || fail "modplay did not play through the server: $(cat quit.out)"
  sleep 0.5  # the stream holds sound by now
  local started status=0
  started=$(date +%s%N)
  kill -TERM $player
  wait $player || status=$?
  took_ms=$(( ($(date +%s%N) - started) / 1000000 ))
  [ $status -eq 143 ] || fail "modplay ended with $status on SIGTERM, not 143: $(cat quit.out)"
  echo "modplay stopped $took_ms ms after SIGTERM"
  [ $took_ms -lt "$1" ]
}
quit_within 500 || quit_within 500 || quit_within 500 || fail "modplay took $took_ms ms to stop, three times"

# The server quits in the middle of a looping song: playback ends as a stop
# request ends it, and modplay with it, within moments (3 s on a busy machine).
"$bin/modplay" --loop song.xm </dev/null > killed.out 2>&1 &
player=$!
await_stream $player killed-streams.txt || fail "modplay did not play through the server: $(cat killed.out)"
sleep 0.5
kill -KILL "$daemon"; wait "$daemon" 2>/dev/null || true
daemon=''
for _ in $(seq 60); do kill -0 $player 2>/dev/null || break; sleep 0.05; done
if kill -0 $player 2>/dev/null; then
  kill -KILL $player
  fail "modplay went on for more than 3 seconds after the server quit"
fi
status=0
wait $player || status=$?
[ $status -eq 0 ] || fail "modplay ended with $status once the server quit: $(cat killed.out)"
echo "modplay through ALSA and a sound server: all checks passed"

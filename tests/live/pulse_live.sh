#!/usr/bin/env bash
# modplay through a real sound server, as on a desktop without OSS: a private
# PulseAudio daemon with a null sink at 48000 Hz, modplay under the server's
# OSS emulation (LD_PRELOAD of libpulsedsp.so, what padsp sets up), and a
# recording of the sink's monitor. The emulated device answers the OSS
# requests, so the device set-up runs for real. The recording must hold the
# offline render byte for byte from where the monitor joined (it misses about
# the first third of a second of a new stream) to the song's end.
#
#   pulse_live.sh BIN_DIR WORK_DIR
set -euo pipefail
bin=$1 work=$2 here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; [ -f "$work/daemon.log" ] && tail -5 "$work/daemon.log" >&2; exit 1; }
trap 'status=$?; echo "FAIL: line $LINENO ended with status $status" >&2' ERR
elf_class() { od -An -tx1 -j4 -N1 "$1" | tr -d ' '; }  # 01: 32-bit, 02: 64-bit
dsp=''
for candidate in /usr/lib/*/pulseaudio/libpulsedsp.so /usr/lib/pulseaudio/libpulsedsp.so; do
  [ -f "$candidate" ] && [ "$(elf_class "$candidate")" = "$(elf_class "$bin/modplay")" ] && { dsp=$candidate; break; }
done
[ -n "$dsp" ] || skip "no libpulsedsp.so for modplay's word size"

rm -rf "$work" && mkdir -p "$work"
cd "$work"
. "$here/pulse_server.sh"
start_sound_server

"$bin/write_live_song" song.xm 4 16  # 64 rows: 3.84 s
"$bin/modplay" --raw offline.raw song.xm

start_recorder recording.raw
# A sanitizer runtime must come before any preloaded library.
preload=$(ldd "$bin/modplay" | awk '/lib(a|t)san\.so/ { printf "%s ", $3 }')$dsp
LD_PRELOAD=$preload "$bin/modplay" song.xm </dev/null > modplay.out 2>&1 &
player=$!
await_stream $player streams.txt || true  # what there is: the checks below say what is missing
status=0
wait $player || status=$?
[ $status -eq 0 ] || fail "modplay under the OSS emulation ended with $status: $(cat modplay.out)"
grep -q 'Sample Specification: s16le 2ch 48000Hz' streams.txt || fail "no 16-bit stereo 48000 Hz stream: $(cat streams.txt)"
sleep 0.5
stop_recorder
"$bin/align_compare" recording.raw offline.raw 750 || fail "the recording does not hold the render"

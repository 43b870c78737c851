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
bin=$1 work=$2
skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; [ -f "$work/daemon.log" ] && tail -5 "$work/daemon.log" >&2; exit 1; }
trap 'status=$?; echo "FAIL: line $LINENO ended with status $status" >&2' ERR
command -v pulseaudio >/dev/null && command -v parec >/dev/null && command -v pactl >/dev/null ||
  skip "needs pulseaudio and pulseaudio-utils"
elf_class() { od -An -tx1 -j4 -N1 "$1" | tr -d ' '; }  # 01: 32-bit, 02: 64-bit
dsp=''
for candidate in /usr/lib/*/pulseaudio/libpulsedsp.so /usr/lib/pulseaudio/libpulsedsp.so; do
  [ -f "$candidate" ] && [ "$(elf_class "$candidate")" = "$(elf_class "$bin/modplay")" ] && { dsp=$candidate; break; }
done
[ -n "$dsp" ] || skip "no libpulsedsp.so for modplay's word size"

rm -rf "$work" && mkdir -p "$work"
cd "$work"
# Everything of the daemon's lives here: no user session, no shared server.
export HOME=$work XDG_RUNTIME_DIR=$work PULSE_RUNTIME_PATH=$work/runtime PULSE_STATE_PATH=$work/state
export PULSE_SERVER=unix:$work/native
unset PULSE_COOKIE DBUS_SESSION_BUS_ADDRESS
daemon='' recorder=''
cleanup() {
  [ -n "$recorder" ] && kill "$recorder" 2>/dev/null || true
  [ -n "$daemon" ] && kill "$daemon" 2>/dev/null && wait "$daemon" 2>/dev/null || true
}
trap cleanup EXIT
pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  --log-target=stderr --log-level=error \
  -L "module-native-protocol-unix socket=$work/native auth-anonymous=1" \
  -L "module-null-sink sink_name=capture rate=48000 format=s16le channels=2" 2> daemon.log &
daemon=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || fail "the sound server did not come up"

"$bin/write_live_song" song.xm 4 16  # 64 rows: 3.84 s
"$bin/modplay" --raw offline.raw song.xm

parec -d capture.monitor --format=s16le --rate=48000 --channels=2 --raw > recording.raw &
recorder=$!
sleep 0.3
# A sanitizer runtime must come before any preloaded library.
preload=$(ldd "$bin/modplay" | awk '/lib(a|t)san\.so/ { printf "%s ", $3 }')$dsp
LD_PRELOAD=$preload "$bin/modplay" song.xm </dev/null > modplay.out 2>&1 &
player=$!
sleep 1
pactl list sink-inputs > streams.txt
status=0
wait $player || status=$?
[ $status -eq 0 ] || fail "modplay under the OSS emulation ended with $status: $(cat modplay.out)"
grep -q 'Sample Specification: s16le 2ch 48000Hz' streams.txt || fail "no 16-bit stereo 48000 Hz stream: $(cat streams.txt)"
sleep 0.5
kill "$recorder"; wait "$recorder" 2>/dev/null || true
recorder=''
"$bin/align_compare" recording.raw offline.raw 750 || fail "the recording does not hold the render"

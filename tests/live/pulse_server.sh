# Sourced by the sound server tests: a private PulseAudio daemon with a null
# sink "capture" at 48000 Hz, 16-bit stereo, reached through a socket in the
# work folder alone (no user session, no shared server), and a recorder of
# the sink's monitor. Needs $work, skip and fail; sets $daemon.
command -v pulseaudio >/dev/null && command -v parec >/dev/null && command -v pactl >/dev/null ||
  skip "needs pulseaudio and pulseaudio-utils"
export HOME=$work XDG_RUNTIME_DIR=$work PULSE_RUNTIME_PATH=$work/runtime PULSE_STATE_PATH=$work/state
export PULSE_SERVER=unix:$work/native
unset PULSE_COOKIE DBUS_SESSION_BUS_ADDRESS
daemon='' recorder=''
stop_sound_server() {
  [ -n "$recorder" ] && kill "$recorder" 2>/dev/null || true
  [ -n "$daemon" ] && kill "$daemon" 2>/dev/null && wait "$daemon" 2>/dev/null || true
  daemon='' recorder=''
}
trap stop_sound_server EXIT
start_sound_server() {
  pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --log-target=stderr --log-level=error \
    -L "module-native-protocol-unix socket=$work/native auth-anonymous=1" \
    -L "module-null-sink sink_name=capture rate=48000 format=s16le channels=2" 2>> "$work/daemon.log" &
  daemon=$!
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "the sound server did not come up"
}
start_recorder() {  # file: returns once the server has the recording stream
  parec -d capture.monitor --format=s16le --rate=48000 --channels=2 --raw > "$1" &
  recorder=$!
  for _ in $(seq 200); do
    [ -n "$(pactl list short source-outputs)" ] && return 0
    sleep 0.05
  done
  fail "the recorder did not connect to the sound server"
}
# Waits (up to about 10 s) for the player, process $1, to have a stream on
# the server, whose description goes to file $2; false if the player ended
# first or none came.
await_stream() {  # pid, file
  for _ in $(seq 200); do
    pactl list sink-inputs > "$2"
    grep 'Sample Specification' "$2" >/dev/null && return 0
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
stop_recorder() {
  kill "$recorder"; wait "$recorder" 2>/dev/null || true
  recorder=''
}

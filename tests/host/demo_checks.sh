#!/usr/bin/env bash
# Checks of the demo on a private Xvfb server with Mesa's software GL and the
# OSS stand-in device behind "/dev/dsp" (a FIFO in a private mount namespace).
#
#   demo_checks.sh CHECK DEMO X_PROBE PLAYER_PROBE FAKE_DSP
#
# CHECK is one of: window, picture, quit-escape, quit-shift-escape,
# quit-delete-window, no-display, no-glx, no-device, sound-server.
#
# The running checks first make sure that the player starts the embedded song
# on the stand-in device (PLAYER_PROBE), so that a failure there is reported
# as such rather than as a missing window. Exit status 0 pass, 1 fail, 77
# skipped (no Xvfb, no stand-in device or no private mount namespace).
set -uo pipefail
[ $# -eq 5 ] || { echo "usage: $0 CHECK DEMO X_PROBE PLAYER_PROBE FAKE_DSP" >&2; exit 2; }
check=$1 demo=$2 probe=$3 playerProbe=$4 fakeDsp=$5

work=$(mktemp -d)
server=""
program=""
soundServer=""
cleanup() {
  if [ -n "$program" ]; then
    # The demo and its playback thread are the processes in the trace; the
    # stand-in device ends once they are gone.
    [ -s "$work/trace" ] && kill -KILL $(awk '{ print $1 }' "$work/trace" | sort -u) 2>/dev/null
    kill "$program" 2>/dev/null
    wait "$program" 2>/dev/null
  fi
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  [ -n "$soundServer" ] && kill "$soundServer" 2>/dev/null && wait "$soundServer" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL ($check): $*"; exit 1; }
skip() { echo "SKIP ($check): $*"; exit 77; }

# Mesa and Xlib keep some memory until exit, which is not the demo's to free.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
command -v Xvfb >/dev/null || skip "Xvfb is not installed (tools/setup-debian.sh)"

# Starts a private server (extra arguments go to Xvfb) and points DISPLAY at it.
start_server() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp "$@" 3>"$work/display" 2>"$work/xvfb.log" &
  server=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=:$(cat "$work/display")
}

check_player_starts() {
  [ -x "$fakeDsp" ] || skip "the OSS stand-in $fakeDsp is not built"
  command -v strace >/dev/null || skip "strace is not installed (tools/setup-debian.sh)"
  "$fakeDsp" --fast -- true 2>/dev/null
  [ $? -eq 77 ] && skip "no private mount namespace here for the stand-in device (needs root)"
  "$fakeDsp" --fast -- "$playerProbe" || fail "the player cannot start the embedded song on the stand-in device"
}

# Starts the demo on the stand-in device, traced so that the device's
# close can be placed against the exit, and finds its window.
start_demo() {
  "$fakeDsp" --record "$work/sound.raw" -- \
    strace -f -qq -e trace=open,openat,close,exit_group -o "$work/trace" "$demo" "$@" >"$work/stdout" &
  program=$!
  window=$("$probe" find "by Tolvenor" 20) || fail "no window named \"by Tolvenor\" appeared"
}

picture() { "$probe" picture "$window" "$@"; }
field() { sed -n "s/^$1=//p"; }  # one value of a picture or property listing

# Waits until the frames show the window at its size in nothing but the clear
# colour (the first frame is drawn some time after the window appears).
wait_for_clear_frame() {
  local width=$1 height=$2 shot
  for _ in $(seq 100); do
    shot=$(picture)
    [ "$(field size <<<"$shot")" = "${width}x$height" ] &&
      [ "$(field clear <<<"$shot")" = $((width * height)) ] && return 0
    sleep 0.05
  done
  fail "the frames never showed only the clear colour at ${width}x$height:"$'\n'"$shot"
}

# Waits until the cube shows in a window of the given size; sets `shot`.
wait_for_cube() {
  local width=$1 height=$2
  for _ in $(seq 100); do
    shot=$(picture)
    [ "$(field size <<<"$shot")" = "${width}x$height" ] && [ "$(field cube <<<"$shot")" -gt 0 ] && return 0
    sleep 0.05
  done
  fail "no cube showed in the ${width}x$height window:"$'\n'"$shot"
}

# The cube is drawn only in the clear colour and its fogged blue-grey. Seen
# through a 45-degree perspective over the whole window, it covers the image
# of its inscribed sphere (radius 1, 5 units away) and stays inside the image
# of its circumscribed one (radius sqrt(3)), whatever its pose: circles about
# the window's middle of radius tan(asin(r / 5)) / tan(22.5 degrees) times
# half the height. A wrong viewport or aspect ratio moves or stretches it out.
cube_picture_problem() {
  local width=$1 height=$2
  [ "$(field other <<<"$shot")" -eq 0 ] ||
    { echo "some pixels are neither the clear colour nor the fogged cube"; return; }
  awk -v height="$height" -v reach="$(field reach <<<"$shot")" -v hole="$(field hole <<<"$shot")" '
    function image(r) { return height / 2 * (r / sqrt(25 - r * r)) / 0.41421356 }
    BEGIN { exit !(reach <= image(sqrt(3)) + 1.5 && hole >= image(1) - 1.5) }' ||
    echo "the cube does not fill the ${width}x$height view as projected"
}

# A grab can catch a frame while it is being drawn on a busy machine, so a
# picture that is off is taken again; a real fault shows in every one.
check_cube_picture() {
  local width=$1 height=$2 problem
  for _ in 1 2 3 4 5; do
    problem=$(cube_picture_problem "$width" "$height")
    [ -z "$problem" ] && return 0
    sleep 0.1
    wait_for_cube "$width" "$height"
  done
  fail "$problem:"$'\n'"$shot"
}

# Fails unless the running demo draws a different pose within three seconds.
check_turning() {
  local before after
  before=$(picture | field digest)
  for _ in $(seq 60); do
    sleep 0.05
    after=$(picture | field digest)
    [ "$after" != "$before" ] && return 0
  done
  fail "the cube did not turn"
}

# Waits for the demo to end after a quit request: promptly, quietly, status 0.
check_quiet_exit() {
  local status=0
  for _ in $(seq 200); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$program" 2>/dev/null && fail "the demo still runs 10 s after the quit request"
  wait "$program" || status=$?
  program=""
  [ "$status" -eq 0 ] || fail "exit status $status"
  [ -s "$work/stdout" ] && fail "unexpected output: $(cat "$work/stdout")"
}

# ... and, on the stand-in device, that the music went there and was stopped.
check_quit() {
  check_quiet_exit
  check_device_closed_before_exit
  [ -s "$work/sound.raw" ] || fail "no music reached the device"
  grep -q . "$work/sound.raw.sessions" || fail "the stand-in device saw no close"
}

# The stop must close the device itself, before the process exits (closing
# at exit would also end the sound, but without stopping the playback first).
check_device_closed_before_exit() {
  awk '
    /open(at)?\(.*"\/dev\/dsp"/ && / = [0-9]+$/ { device = $NF; opened = 1; next }
    opened && !closed && $0 ~ ("close\\(" device "\\)") { closed = 1; next }
    /exit_group\(/ { if (closed) ok = 1; exit }
    END { exit ok ? 0 : 1 }' "$work/trace" ||
    fail "the sound device was not closed before the exit; trace:"$'\n'"$(grep -E 'dsp|exit_group' "$work/trace")"
}

# Expects DEMO to end promptly with status 1, printing exactly the line
# "cubedemo: MESSAGE" on standard error and nothing on standard output.
check_start_failure() {  # the message as an extended regular expression, the command...
  local message=$1; shift
  local status=0
  timeout 20 "$@" >"$work/stdout" 2>"$work/stderr" || status=$?
  [ "$status" -eq 1 ] || fail "exit status $status, not 1; stderr: $(cat "$work/stderr")"
  [ -s "$work/stdout" ] && fail "unexpected output: $(cat "$work/stdout")"
  [ "$(wc -l <"$work/stderr")" -eq 1 ] && grep -Eqx "cubedemo: $message" "$work/stderr" ||
    fail "expected 'cubedemo: $message', got $(od -An -c "$work/stderr")"
}

case $check in
  window)
    start_server
    check_player_starts
    start_demo alpha "two words"
    "$probe" properties "$window" >"$work/properties"
    diff -u - "$work/properties" <<EOF || fail "window properties differ"
name=by Tolvenor
icon-name=by Tolvenor
size=320x200
protocols=WM_DELETE_WINDOW
command=$demo|alpha|two words
EOF
    ;;

  picture)
    start_server
    check_player_starts
    start_demo
    # No window manager here, so nothing configures the window: the
    # projection stays the identity and the cube lies outside the view.
    wait_for_clear_frame 320 200
    sleep 0.3
    wait_for_clear_frame 320 200
    # The resize brings a ConfigureNotify: viewport and projection follow.
    "$probe" resize "$window" 640 400
    wait_for_cube 640 400
    check_cube_picture 640 400
    check_turning
    ;;

  quit-escape | quit-shift-escape | quit-delete-window)
    start_server
    check_player_starts
    start_demo
    "$probe" resize "$window" 400 250
    wait_for_cube 400 250
    # Other keys, a button and other protocol messages change nothing.
    for key in a q x space Return Tab F1 Left; do "$probe" key "$window" "$key"; done
    "$probe" key "$window" q shift
    "$probe" button "$window"
    "$probe" message "$window" WM_TAKE_FOCUS
    sleep 0.3  # the events are worked off one per frame
    kill -0 "$program" 2>/dev/null || fail "the demo ended on an input other than a quit request"
    check_turning
    wait_for_cube 400 250
    check_cube_picture 400 250
    case $check in
      quit-escape) "$probe" key "$window" Escape ;;
      quit-shift-escape) "$probe" key "$window" Escape shift ;;
      quit-delete-window) "$probe" message "$window" WM_DELETE_WINDOW ;;
    esac
    check_quit
    ;;

  no-display)
    check_start_failure 'cannot open the X display' env -u DISPLAY "$demo"
    ;;

  no-glx)
    start_server -extension GLX
    check_start_failure 'the X server has no GLX extension' "$demo"
    ;;

  no-device)
    # Without a sound device the player cannot start: the demo, its window
    # already mapped, ends at once with the player's reason, which names the
    # devices tried, and status 1. ALSA's default PCM is one that never opens.
    start_server
    export ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$(dirname "$0")/../live/alsa_no_default.conf
    unset MODPLAYER_DEVICE
    tried='the song cannot play: no sound device: /dev/dsp: [^;]+; alsa:default: .+'
    if [ -e /dev/dsp ]; then
      unshare -m true 2>/dev/null || skip "/dev/dsp exists and no private mount namespace can hide it"
      : >"$work/no-device"
      chmod 0444 "$work/no-device"
      check_start_failure "$tried" unshare -m sh -c \
        'mount --bind "$1" /dev/dsp && mount -o remount,bind,ro /dev/dsp && exec "$2"' - "$work/no-device" "$demo"
    else
      check_start_failure "$tried" "$demo"
    fi
    ;;

  sound-server)
    # A desktop without /dev/dsp, as tools/demo.sh starts the demo there: no
    # preload; the player goes to ALSA's default PCM, which ALSA's pulse
    # plugin serves, here for a private server whose null sink is listened to.
    for tool in pulseaudio pactl parec; do
      command -v $tool >/dev/null || skip "$tool is not installed (pulseaudio, pulseaudio-utils)"
    done
    [ -e /dev/dsp ] && skip "/dev/dsp exists, so the player would not go to ALSA"
    case $(od -An -tx1 -j4 -N1 "$demo" | tr -d ' ') in  # ELF class: 32 or 64 bits
      01) multiarch=i386-linux-gnu ;;
      *) multiarch=$(gcc -dumpmachine) ;;
    esac
    [ -f "/usr/lib/$multiarch/alsa-lib/libasound_module_pcm_pulse.so" ] ||
      skip "no ALSA pulse plugin for the demo's word size (libasound2-plugins)"
    unset ALSA_CONFIG_PATH MODPLAYER_DEVICE
    mkdir "$work/pulse"
    export HOME=$work/pulse XDG_RUNTIME_DIR=$work/pulse PULSE_SERVER=unix:$work/pulse/native
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no --disable-shm=yes \
      -L "module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
      -L "module-null-sink sink_name=speaker rate=48000 channels=2" >"$work/pulse.log" 2>&1 &
    soundServer=$!
    for _ in $(seq 100); do
      pactl info >/dev/null 2>&1 && break
      sleep 0.1
    done
    pactl info >/dev/null 2>&1 || fail "the sound server did not start: $(cat "$work/pulse.log")"
    start_server
    "$demo" >"$work/stdout" &
    program=$!
    window=$("$probe" find "by Tolvenor" 20) ||
      fail "no window: the demo did not start through ALSA and the sound server"
    # The window may come before the stream reaches the server (a busy machine).
    for _ in $(seq 200); do
      pactl list sink-inputs >"$work/streams.txt"
      grep 's16le 2ch 48000Hz' "$work/streams.txt" >/dev/null && break
      sleep 0.05
    done
    grep 's16le 2ch 48000Hz' "$work/streams.txt" >/dev/null ||
      fail "the demo plays no 48000 Hz 16-bit stereo stream on the sound server"
    timeout 2 parec -d speaker.monitor --raw --format=s16le --rate=48000 --channels=2 >"$work/heard.raw"
    [ "$(tr -d '\0' <"$work/heard.raw" | wc -c)" -gt 0 ] || fail "only silence reached the sound server"
    "$probe" key "$window" Escape
    check_quiet_exit
    ;;

  *)
    echo "unknown check $check" >&2
    exit 2
    ;;
esac
echo "PASS ($check)"

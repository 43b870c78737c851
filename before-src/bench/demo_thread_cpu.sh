#!/usr/bin/env bash
# CPU time of the demo's playback thread while its song plays (goal: under
# 0.2 % of one core), on a private Xvfb server with the OSS stand-in device
# draining at the real rate of 48000 Hz, 16-bit stereo.
#
#   bench/demo_thread_cpu.sh [--seconds N] [DEMO]
#
# DEMO defaults to build/bin/cubedemo (build/bin/cubedemo-packed measures the
# packed form). The playback thread is the one writing to "/dev/dsp"; its time
# on the processor comes from the scheduler's own count (schedstat, in ns),
# taken from when it is first seen writing until N seconds later (default 30;
# 125 covers the whole composed song). Needs root (the stand-in's private
# mount namespace), Xvfb and the default build with its tests (fake_dsp).
# Then turn_floor measures, on the same stand-in, what a thread costs that
# only pauses and writes as the playback thread does: the part of the figure
# that is the machine's (its system calls and thread switches), not the song's.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=30
if [ "${1:-}" = "--seconds" ]; then seconds=$2; shift 2; fi
demo=${1:-build/bin/cubedemo}
fakeDsp=build/bin/fake_dsp floor=build/bin/turn_floor
if [ ! -x "$demo" ] || [ ! -x "$fakeDsp" ] || [ ! -x "$floor" ]; then
  cmake --build build --target cubedemo fake_dsp turn_floor >/dev/null
fi
command -v Xvfb >/dev/null || { echo "Xvfb is missing (tools/setup-debian.sh)" >&2; exit 1; }

work=$(mktemp -d)
server="" runner=""
cleanup() {
  if [ -n "$runner" ]; then
    pkill -KILL -P "$runner" 2>/dev/null || true
    kill "$runner" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
  fi
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")

"$fakeDsp" -- "$demo" >"$work/demo.log" 2>&1 &
runner=$!

# The thread blocked in write() on the file descriptor of "/dev/dsp".
playback_thread() {
  local pid=$1 task call fd
  for task in /proc/"$pid"/task/*; do
    read -r call fd _ <"$task/syscall" 2>/dev/null || continue
    [ "$call" = 1 ] || continue
    [ "$(readlink "/proc/$pid/fd/$((fd))" 2>/dev/null)" = /dev/dsp ] && { basename "$task"; return 0; }
  done
  return 1
}
pid="" thread=""
for _ in $(seq 100); do
  pid=${pid:-$(pgrep -P "$runner" | head -n 1 || true)}
  [ -n "$pid" ] && thread=$(playback_thread "$pid") && break
  sleep 0.1
done
[ -n "$thread" ] || { echo "no playback thread found writing to /dev/dsp: $(cat "$work/demo.log")" >&2; exit 1; }

cpu_ns() { awk '{ print $1 }' "/proc/$pid/task/$thread/schedstat"; }
process_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
start_cpu=$(cpu_ns) start_wall=$(date +%s%N) start_process=$(process_ticks)
sleep "$seconds"
kill -0 "$pid" 2>/dev/null || { echo "the demo ended early: $(cat "$work/demo.log")" >&2; exit 1; }
end_cpu=$(cpu_ns) end_wall=$(date +%s%N) end_process=$(process_ticks)

awk -v cpu=$((end_cpu - start_cpu)) -v wall=$((end_wall - start_wall)) \
    -v process=$((end_process - start_process)) -v hz="$(getconf CLK_TCK)" '
  BEGIN {
    share = 100 * cpu / wall
    printf "playback thread: %.2f ms of CPU in %.1f s: %.3f %% of one core (goal under 0.2 %%: %s)\n",
           cpu / 1e6, wall / 1e9, share, share < 0.2 ? "met" : "MISSED"
    printf "whole demo (drawing with software GL included): %.1f %% of one core\n", 100 * process / hz / (wall / 1e9)
  }'
cleanup
runner="" server=""
"$fakeDsp" -- "$floor" "$(( seconds < 10 ? seconds : 10 ))"

#!/usr/bin/env bash
# modplay as a live player, through the stand-in device: what the device gets
# is exactly the offline render; a terminal gets a status line and keys and is
# left as it was found, also after Ctrl-C; no device means one line and exit 1.
#
#   modplay_live.sh BIN_DIR SONG.xm WORK_DIR
set -euo pipefail
bin=$1 song=$2 work=$3
mkdir -p "$work"
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
trap 'status=$?; echo "FAIL: line $LINENO ended with status $status" >&2' ERR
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
silent_buffers() {  # file: how many whole 4096-byte buffers of zeros begin it
  od -An -v -tx1 -w4096 "$1" | awk '!found && $0 ~ /[1-9a-f]/ { found = NR } END { print found ? found - 1 : NR }'
}
"$bin/modplay" --raw offline-order.raw --start-order 2 --seconds 2 "$song"
stand_in --record live-order.raw -- "$bin/modplay" --start-order 2 --seconds 2 "$song" </dev/null
held=$(silent_buffers live-order.raw) quiet=$(silent_buffers offline-order.raw)
[ "$held" -ge $((16 + quiet)) ] || fail "--start-order does not begin with the held buffers ($held silent)"
tail -c +$(( (held - quiet) * 4096 + 1 )) live-order.raw > live-order-music.raw
starts_with live-order-music.raw offline-order.raw || fail "--start-order live differs from its render"

# On a terminal: a status line, space pauses (silent buffers) and resumes, q
# quits; the terminal settings are the same afterwards. Each key waits for the
# screen to show the one before it took effect, so a slow start or a busy
# machine cannot merge two keys into one read.
shows() {  # typescript, pattern: waits up to 20 s for the screen to show it
  local tries=0
  until grep -q "$2" "$1" 2>/dev/null; do
    tries=$((tries + 1)); [ $tries -gt 400 ] && return 1; sleep 0.05
  done
}
keys() {  # typescript, last key
  shows "$1" 'order .* row' || true
  printf ' '; shows "$1" '\[paused\]' || true; sleep 0.3
  printf ' '; sleep 0.3; printf "$2"
}
# script runs its command with $SHELL, which may be missing or dash: dash
# itself dies of the Ctrl-C meant for modplay, so bash is asked for by name.
on_terminal() {  # typescript, stand-in options...: modplay --loop between two stty -g
  local typescript=$1; shift
  stand_in "$@" -- env SHELL=/bin/bash \
    script -qfec "stty -g; '$bin/modplay' --loop '$song'; echo status=\$?; stty -g" "$typescript" >/dev/null
}
rm -f keys.out interrupt.out
keys keys.out q | on_terminal keys.out --record keys.raw
tr '\r' '\n' < keys.out > keys.txt
grep -q 'order .* row .* L [#.]* R [#.]*' keys.txt || fail "no status line"
grep -q '\[paused\]' keys.txt || fail "space did not pause"
grep -q '^status=0' keys.txt || fail "q did not end with status 0"
[ "$(grep -c '^[0-9a-f]*:[0-9a-f:]*$' keys.txt)" -eq 2 ] || fail "terminal settings not printed twice"
[ "$(grep '^[0-9a-f]*:[0-9a-f:]*$' keys.txt | sort -u | wc -l)" -eq 1 ] || fail "terminal not restored after q"
# The pause shows in the device's bytes: music, at least one silent buffer, music.
od -An -v -tx1 -w4096 keys.raw | awk '{ s = ($0 ~ /[1-9a-f]/) ? "m" : "z"; if (s != last) runs = runs s; last = s }
  END { exit !(runs ~ /mzm/) }' || fail "no silent stretch between music in the paused recording"

# Ctrl-C: ends with 130, terminal restored.
keys interrupt.out '\003' | on_terminal interrupt.out
tr '\r' '\n' < interrupt.out > interrupt.txt
grep -q '^status=130' interrupt.txt || fail "Ctrl-C did not end with status 130"
[ "$(grep '^[0-9a-f]*:[0-9a-f:]*$' interrupt.txt | sort -u | wc -l)" -eq 1 ] || fail "terminal not restored after Ctrl-C"

# No sound device at all (outside the stand-in, on a machine without one).
if [ ! -e /dev/dsp ]; then
  status=0
  "$bin/modplay" "$song" 2> nodevice.err >/dev/null || status=$?
  [ $status -eq 1 ] || fail "without /dev/dsp the status is $status, not 1"
  [ "$(wc -l < nodevice.err)" -eq 1 ] && grep -q '/dev/dsp' nodevice.err && grep -q 'padsp' nodevice.err ||
    fail "without /dev/dsp the message is not one line naming it and padsp: $(cat nodevice.err)"
fi
echo "modplay live: all checks passed"

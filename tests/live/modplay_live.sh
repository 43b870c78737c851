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

# A start order: the device's buffer of silence (the song held while the
# position is set), then the render from that order.
"$bin/modplay" --raw offline-order.raw --start-order 2 --seconds 2 "$song"
stand_in --record live-order.raw -- "$bin/modplay" --start-order 2 --seconds 2 "$song" </dev/null
cmp -s -n 65536 live-order.raw /dev/zero || fail "--start-order does not begin with the held buffers"
tail -c +65537 live-order.raw > live-order-music.raw
starts_with live-order-music.raw offline-order.raw || fail "--start-order live differs from its render"

# On a terminal: a status line, space pauses (silent buffers) and resumes, q
# quits; the terminal settings are the same afterwards.
keys() { sleep 0.5; printf ' '; sleep 0.3; printf ' '; sleep 0.3; printf "$1"; }
keys q | stand_in --record keys.raw -- \
  script -qfec "stty -g; '$bin/modplay' --loop '$song'; echo status=\$?; stty -g" keys.out >/dev/null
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
keys '\003' | stand_in -- \
  script -qfec "stty -g; '$bin/modplay' --loop '$song'; echo status=\$?; stty -g" interrupt.out >/dev/null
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

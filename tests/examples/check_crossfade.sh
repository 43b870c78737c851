#!/usr/bin/env bash
# The crossfade example: two player instances at 44100 Hz in float samples.
# Before the fade its output is the first song's, byte for byte as
# `modplay --rate 44100 --float --raw` renders it; the fade mixes the second
# in; the whole lasts SECONDS + 2 seconds.
#   check_crossfade.sh BIN_DIR FIRST.xm SECOND.xm WORK_DIR
set -euo pipefail
bin=$1 first=$2 second=$3 work=$4
mkdir -p "$work"
fail() { echo "check_crossfade: $*" >&2; exit 1; }

"$bin/crossfade" "$first" "$second" 3 "$work/crossfade.raw" || fail "the example failed"
frame_bytes=8
size=$(stat -c %s "$work/crossfade.raw")
[ "$size" -eq $(( 5 * 44100 * frame_bytes )) ] || fail "wrote $size bytes, not 5 seconds of float frames"

"$bin/modplay" --force --rate 44100 --float --seconds 4 --raw "$work/first.raw" "$first" || fail "modplay failed"
alone=$(( 3 * 44100 * frame_bytes ))
cmp -s -n "$alone" "$work/crossfade.raw" "$work/first.raw" || fail "the first 3 seconds are not the first song's"
if cmp -s -i "$alone:$alone" -n $(( 44100 * frame_bytes )) "$work/crossfade.raw" "$work/first.raw"; then
  fail "the fade holds the first song alone"
fi
# A song that cannot be opened: the player's reason, status 1.
status=0
"$bin/crossfade" "$work/absent.xm" "$second" 1 "$work/none.raw" 2>"$work/err.txt" || status=$?
[ "$status" -eq 1 ] && grep -q "cannot open the file" "$work/err.txt" || fail "a missing file gave status $status"
echo "check_crossfade: the first song alone for 3 s, then 2 s of fade, at 44100 Hz in floats"

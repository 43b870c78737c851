#!/bin/sh
# Renders a song with modplay and with another player (openmpt123, linear
# interpolation) and compares the two with compare_renders; also compares the
# durations that both print. Arguments: bin-dir song.xm work-dir.
set -eu
bin=$1 song=$2 work=$3
command -v openmpt123 >/dev/null 2>&1 || { echo "SKIP: openmpt123 is not installed"; exit 77; }
rm -rf "$work" && mkdir -p "$work"
cp "$song" "$work/song.xm"
"$bin/modplay" --wav "$work/ours.wav" "$work/song.xm"
openmpt123 --quiet --render --output-type wav --filter 2 "$work/song.xm" >/dev/null 2>&1
"$bin/compare_renders" "$work/ours.wav" "$work/song.xm.wav"
ours=$("$bin/modplay" --info "$work/song.xm" | sed -n 's/^duration: \([0-9]*\):\([0-9.]*\)$/\1 \2/p')
other=$(openmpt123 --info "$work/song.xm" 2>&1 | sed -n 's/^Duration\.*: \([0-9]*\):\([0-9.]*\)$/\1 \2/p')
echo "duration: $ours and $other"
awk -v a="$ours" -v b="$other" 'BEGIN { split(a, x, " "); split(b, y, " ");
  d = (x[1] * 60 + x[2]) - (y[1] * 60 + y[2]); exit (d < -0.002 || d > 0.002) }'

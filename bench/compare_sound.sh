#!/usr/bin/env bash
# How alike whole songs sound in our player and in libopenmpt, with libxmp
# against libopenmpt beside for reference, by the two measures the project
# compares renders with:
#  - tick by tick on our tick grid, as the behaviour modules' comparison
#    measures them (tests/ft2, ft2_compare FILE): the share of ticks whose
#    level is alike on both sides (within 5 % plus 0.004 of full scale, after
#    each player's gain from a calibration module of the song's own format
#    and channels), and the share whose pitch (the rising zero crossings of
#    the whole mix) is alike within a cent;
#  - over 100 ms windows, as the composed song is held to another player's
#    render (tests/render, compare_renders): the correlations of the
#    loudness curves and of the zero-crossing curves, the mean of both sides.
# The renders: modplay --wav, openmpt123 --render (linear interpolation; a
# MOD at twice libopenmpt's stereo separation, each channel on one side as
# ours plays it) and xmp -i linear -P 100. Per song, then the median of
# each column.
#   bench/compare_sound.sh FILE...
# Builds ft2_compare, compare_renders and modplay in BUILD (default build/)
# first; ft2_compare needs libopenmpt, the libxmp columns libxmp and xmp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
[ $# -gt 0 ] || { echo "usage: $0 FILE..." >&2; exit 2; }
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target ft2_compare compare_renders modplay >/dev/null ||
  { echo "ft2_compare does not build here (it needs libopenmpt)" >&2; exit 1; }
for tool in openmpt123 xmp; do
  command -v "$tool" >/dev/null || echo "$tool is not installed (tools/setup-debian.sh): its columns are empty" >&2
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One song: both measures into REPORT, the renders in a folder of its own.
measure() {  # bin-dir, song, report
  local bin=$1 song=$2 report=$3 dir
  dir=$(mktemp -d -p "$(dirname "$report")")
  "$bin/ft2_compare" --xmp "$song" >"$report" 2>&1 || echo "failed: $song" >>"$report"
  local separation=200
  [ "$(head -c 17 "$song" | tr -d '\0')" = "Extended Module: " ] && separation=100
  cp "$song" "$dir/song"
  "$bin/modplay" --wav "$dir/ours.wav" "$song" 2>/dev/null
  openmpt123 --quiet --render --force --output-type wav --filter 2 --stereo "$separation" "$dir/song" >/dev/null 2>&1
  xmp -q --nocmd --norc -f 48000 -i linear -P 100 -o "$dir/xmp.wav" "$song" >/dev/null 2>&1
  for player in ours xmp; do
    [ -f "$dir/$player.wav" ] && [ -f "$dir/song.wav" ] &&
      echo "$player windows: $("$bin/compare_renders" "$dir/$player.wav" "$dir/song.wav" | tr '\n' ' ')" >>"$report"
  done
  rm -rf "$dir"
}
export -f measure

# Six songs at a time, each with its own report.
i=0
for file in "$@"; do
  printf '%s\0%s\0' "$file" "$work/$(printf %04d $i).txt"
  i=$((i + 1))
done | xargs -0 -n 2 -P 6 bash -c 'measure "$0" "$1" "$2"' "$build/bin"

# "... ticks alike: level 0.756 (10615/14038)  pitch 0.539 (...); correlation: level 0.938, pitch 0.988"
cat "$work"/*.txt | awk -v count=$# '
  function figures(line, out) {
    match(line, /: level [0-9.]+ \(/); out[1] = substr(line, RSTART + 8, RLENGTH - 10)
    match(line, /\)  pitch [0-9.]+/); out[2] = substr(line, RSTART + 9, RLENGTH - 9)
    match(line, /correlation: level [0-9.-]+/); out[3] = substr(line, RSTART + 19, RLENGTH - 19)
    match(line, /, pitch [0-9.-]+$/); out[4] = substr(line, RSTART + 8, RLENGTH - 8)
  }
  function median(column, n,   i, j, t, v) {
    for (i = 1; i <= n; ++i) v[i] = cell[i, column]
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  # "left: loudness 0.997, pitch 0.997 right: loudness 0.988, pitch 0.998": the means of both sides
  function windows(line, out,   a, b) {
    match(line, /left: loudness [0-9.-]+/); a = substr(line, RSTART + 15, RLENGTH - 15)
    match(line, /right: loudness [0-9.-]+/); b = substr(line, RSTART + 16, RLENGTH - 16)
    out[1] = sprintf("%.3f", (a + b) / 2)
    match(line, /left: loudness [0-9.-]+, pitch [0-9.-]+/); a = substr(line, RSTART, RLENGTH); sub(/.*pitch /, "", a)
    match(line, /right: loudness [0-9.-]+, pitch [0-9.-]+/); b = substr(line, RSTART, RLENGTH); sub(/.*pitch /, "", b)
    out[2] = sprintf("%.3f", (a + b) / 2)
  }
  / \(libopenmpt: .*ticks alike/ {
    ++songs
    name[songs] = substr($0, 1, index($0, " (libopenmpt: ") - 1)
    sub(/^.*\/usr\/share\/(games\/)?/, "", name[songs])
    match($0, /: [0-9.]+ s and/); seconds[songs] = substr($0, RSTART + 2, RLENGTH - 8)
    figures($0, f); cell[songs, 1] = f[1]; cell[songs, 2] = f[2]
    for (k = 3; k <= 8; ++k) cell[songs, k] = "-"
  }
  /^    libxmp against libopenmpt: level/ { figures($0, f); cell[songs, 5] = f[1]; cell[songs, 6] = f[2]; ++xmp[5] }
  /^ours windows: / { windows($0, f); cell[songs, 3] = f[1]; cell[songs, 4] = f[2]; ++ours }
  /^xmp windows: / { windows($0, f); cell[songs, 7] = f[1]; cell[songs, 8] = f[2]; ++xmp[7] }
  /^failed: / { print "not measured: " substr($0, 9) }
  END {
    print "| song | length | ticks: level alike | pitch alike | 100 ms: loudness r | pitch r | libxmp ticks: level alike | pitch alike | 100 ms: loudness r | pitch r |"
    print "|---|---|---|---|---|---|---|---|---|---|"
    for (s = 1; s <= songs; ++s) {
      line = sprintf("| %s | %d:%04.1f", name[s], int(seconds[s] / 60), seconds[s] - 60 * int(seconds[s] / 60))
      for (k = 1; k <= 8; ++k) line = line " | " cell[s, k]
      print line " |"
    }
    line = sprintf("| median of %d |", songs)
    have[1] = have[2] = songs; have[3] = have[4] = ours; have[5] = have[6] = xmp[5]; have[7] = have[8] = xmp[7]
    for (k = 1; k <= 8; ++k) line = line " | " (have[k] == songs ? sprintf("%.3f", median(k, songs)) : "-")
    print line " |"
    if (songs < count) print (count - songs) " of " count " files not measured"
  }'

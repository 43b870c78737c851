#!/usr/bin/env bash
# How alike whole songs sound in our player and in libopenmpt, with libxmp
# against libopenmpt beside for reference: the measure of the behaviour
# modules' comparison (tests/ft2, ft2_compare FILE), tick by tick on our tick
# grid. Per song: the share of ticks whose level is alike on both sides
# (within 5 % plus 0.004 of full scale, after each player's gain from a
# calibration module of the song's own format and channels), the share of
# ticks whose pitch (the rising zero crossings of the whole mix) is alike
# within a cent, and the correlations of the level and pitch curves; then the
# median of each column.
#   bench/compare_sound.sh FILE...
# Builds ft2_compare in BUILD (default build/) first; it needs libopenmpt,
# and libxmp for the reference columns.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
[ $# -gt 0 ] || { echo "usage: $0 FILE..." >&2; exit 2; }
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target ft2_compare >/dev/null ||
  { echo "ft2_compare does not build here (it needs libopenmpt)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One song a process, six at a time; each writes its own report.
i=0
for file in "$@"; do
  printf '%s\0%s\0' "$file" "$work/$(printf %04d $i).txt"
  i=$((i + 1))
done | xargs -0 -n 2 -P 6 sh -c '"$0" --xmp "$1" >"$2" 2>&1 || echo "failed: $1" >>"$2"' "$build/bin/ft2_compare"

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
  / \(libopenmpt: .*ticks alike/ {
    ++songs
    name[songs] = substr($0, 1, index($0, " (libopenmpt: ") - 1)
    sub(/^.*\/usr\/share\/(games\/)?/, "", name[songs])
    match($0, /: [0-9.]+ s and/); seconds[songs] = substr($0, RSTART + 2, RLENGTH - 8)
    figures($0, f); for (k = 1; k <= 4; ++k) cell[songs, k] = f[k]
    for (k = 5; k <= 8; ++k) cell[songs, k] = "-"
  }
  /^    libxmp against libopenmpt: level/ { figures($0, f); for (k = 1; k <= 4; ++k) cell[songs, k + 4] = f[k]; ++xmp }
  /^failed: / { print "not measured: " substr($0, 9) }
  END {
    print "| song | length | level alike | pitch alike | level r | pitch r | libxmp: level alike | pitch alike | level r | pitch r |"
    print "|---|---|---|---|---|---|---|---|---|---|"
    for (s = 1; s <= songs; ++s) {
      line = sprintf("| %s | %d:%04.1f", name[s], int(seconds[s] / 60), seconds[s] - 60 * int(seconds[s] / 60))
      for (k = 1; k <= 8; ++k) line = line " | " cell[s, k]
      print line " |"
    }
    line = sprintf("| median of %d |", songs)
    for (k = 1; k <= 8; ++k) line = line " | " (k <= 4 || xmp == songs ? sprintf("%.3f", median(k, songs)) : "-")
    print line " |"
    if (songs < count) print (count - songs) " of " count " files not measured"
  }'

#!/usr/bin/env bash
# Runs one example host against the OSS device stand-in (a FIFO at /dev/dsp in
# a private mount namespace, drained at the device's pace) with the example
# song, and checks what it prints.
#   check_example.sh play_file|sync_to_music BIN_DIR SONG WORK_DIR
# Exit 77 (skipped) when the stand-in cannot run here.
set -euo pipefail
example=$1 bin=$2 song=$3 work=$4
seconds=3
rows_per_second=8.33  # 120 ms a row
mkdir -p "$work"
out=$work/$example.out

fail() { echo "check_example: $example: $*" >&2; echo "--- output:" >&2; cat "$out" >&2; exit 1; }

if [ ! -x "$bin/fake_dsp" ]; then
  echo "check_example: skipped: the OSS device stand-in ($bin/fake_dsp) is not built" >&2
  exit 77
fi

status=0
"$bin/fake_dsp" --record "$work/$example.pcm" -- "$bin/$example" "$song" "$seconds" >"$out" 2>&1 || status=$?
[ "$status" -ne 77 ] || exit 77
[ "$status" -eq 0 ] || fail "exit status $status"
[ "$(head -n 1 "$out")" = 'playing "example song"' ] || fail "no title line"
[ "$(tail -n 1 "$out")" = "stopped" ] || fail "no stop line"

# Position lines as "time order row" (play_file) or "order row marker" rows.
case $example in
play_file)
  # Twice a second for the given seconds, the song moving on at its tempo:
  # the position (16 rows to an order) grows and keeps the real-time pace.
  awk -v seconds="$seconds" -v rate="$rows_per_second" '
    $2 == "s" && $3 == "order" {
      n++; position = $4 * 16 + $6
      if (n > 1 && position <= last) { print "position went back at line " NR; bad = 1 }
      expected = $1 * rate
      if (position < expected - 4 || position > expected + 4) {
        print "at " $1 " s the song is at row " position ", expected about " int(expected); bad = 1
      }
      last = position
    }
    END {
      if (n != seconds * 2) { print n " position lines, expected " seconds * 2; bad = 1 }
      exit bad
    }' "$out" >"$work/complaints" || fail "$(cat "$work/complaints")"
  ;;
sync_to_music)
  # One line for every row, in order; a marker on every fourth row; level bars
  # in step with the sound, within a row: bars while the square wave sounds
  # (rows 0-7) and none while it is silent (rows 8-15). The levels of the
  # buffer rendered last would run almost three rows (341 ms of buffered
  # sound) ahead of the ear; the example shows GetLevels as it comes.
  awk -v seconds="$seconds" -v rate="$rows_per_second" '
    /^ *[0-9]+:[0-9][0-9] / {
      split($1, at, ":"); order = at[1] + 0; row = at[2] + 0
      n++; position = order * 16 + row
      if (n > 1 && position != last + 1 && !(position == 0 && last == 31)) {
        print "row " order ":" row " follows " last; bad = 1
      }
      last = position
      marked = substr($0, 8, 1) == "*"
      if (marked != (row % 4 == 0)) { print "wrong beat marker on row " order ":" row; bad = 1 }
      loud = index($0, "#") > 0
      if (row >= 1 && row <= 6 && !loud) { print "no level on sounding row " order ":" row; bad = 1 }
      if (row >= 9 && row <= 14 && loud) { print "a level on silent row " order ":" row; bad = 1 }
    }
    END {
      if (n < seconds * rate - 4) { print n " rows in " seconds " s"; bad = 1 }
      exit bad
    }' "$out" >"$work/complaints" || fail "$(cat "$work/complaints")"
  ;;
*)
  echo "check_example: unknown example $example" >&2
  exit 2
  ;;
esac
echo "check_example: $example: ok"

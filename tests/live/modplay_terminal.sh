#!/usr/bin/env bash
# modplay on a terminal, the way a person runs it: an interactive shell (bash
# -i) on a pseudo-terminal (script), with job control, playing through the
# stand-in device. Keys work and show on the status line, which fits the
# terminal's width as it changes; a background job plays on to its end
# without keys or status line; Ctrl-Z then bg and fg keep the keys working;
# and every way out leaves the terminal as it was found.
#
#   modplay_terminal.sh BIN_DIR WORK_DIR
set -euo pipefail
bin=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
trap 'status=$?; echo "FAIL: line $LINENO ended with status $status" >&2' ERR
command -v script >/dev/null || { echo "skipped: script (util-linux) is not installed"; exit 77; }

# A short song (4 orders of 16 rows, about 0.8 s at the stand-in's fast pace)
# and what it sounds like.
"$bin/write_live_song" song.xm 4 16
"$bin/modplay" --raw song.raw song.xm
# A plain prompt, no bracketed paste: the typescript then holds only what the
# programs print. A terminal of 160 columns has room for the whole status line.
cat > rc <<'EOF'
PS1='$ '
stty cols 160
bind 'set enable-bracketed-paste off' 2>/dev/null
EOF
# modplay as the shell's foreground job, its process id in modplay.pid for
# the signals sent from outside.
play="bash -c 'echo \$\$ > modplay.pid; exec \"\$0\" \"\$@\"' '$bin/modplay'"

shows() {  # typescript, pattern[, offset]: waits up to 20 s for the pattern after byte `offset`
  local tries=0
  # grep reads all of tail's output: with -q it would stop at the match and
  # end tail with SIGPIPE, a failed pipeline under pipefail.
  until tail -c +$(( ${3:-0} + 1 )) "$1" 2>/dev/null | grep -- "$2" >/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 400 ]; then
      echo "FAIL: the terminal never showed '$2'" >&2
      return 1
    fi
    sleep 0.05
  done
}
size() { stat -c %s "$1"; }
type_line() { printf '%s\n' "$1"; }

# Runs one session on a terminal inside the stand-in device, recording what
# is played in NAME.raw, while the named driver types. With a command, the
# terminal runs it in a plain (non-interactive) shell, where nothing but
# modplay itself can put the terminal back; the command saves the terminal
# settings in NAME.before and NAME.after around modplay. Without one, it is an
# interactive shell with job control, which the driver gives commands, after
# the session has saved the settings in NAME.before; the session saves
# NAME.after once the shell has printed a status line, "status=N". A driver
# that waits in vain ends the session so that the test does not hang.
session() {  # name, driver[, command]
  local name=$1 driver=$2 command=${3:-} status=0
  rm -f "$name.ts" "$name".before "$name".after "$name".stopped modplay.pid
  local shell="bash --rcfile rc --noprofile -i"
  [ -n "$command" ] && shell="stty cols 160; stty -g > $name.before; $command; echo status=\$?; stty -g > $name.after"
  {
    if [ -z "$command" ]; then shows "$name.ts" '^\$ ' && type_line "stty -g > $name.before"; fi &&
      "$driver" "$name" && shows "$name.ts" 'status=[0-9]' || {
      [ -s modplay.pid ] && kill -KILL "$(cat modplay.pid)" 2>/dev/null
      echo "FAIL: session $name: the driver gave up" >&2
    }
    if [ -z "$command" ]; then type_line "stty -g > $name.after" && type_line 'exit'; fi
    sleep 0.5
  } | timeout -k 5 60 "$bin/fake_dsp" --fast --record "$name.raw" -- \
      env SHELL=/bin/bash script -qfec "$shell" "$name.ts" >/dev/null || status=$?
  [ $status -eq 77 ] && { echo "skipped: the stand-in device needs a private mount namespace"; exit 77; }
  tr '\r' '\n' < "$name.ts" > "$name.txt"
  [ -s "$name.before" ] && [ -s "$name.after" ] || fail "$name: the session did not run to its end ($(tail -5 "$name.txt"))"
  cmp -s "$name.before" "$name.after" || fail "$name: the terminal was not left as found"
}
exit_status() { grep -a -o 'status=[0-9][0-9]*' "$1.txt" | tail -1 | cut -d= -f2; }

# Each driver takes a step only once the one before it showed its effect: a
# step that waits in vain ends the driver, and with it the session.

# --- Keys: space pauses (silent buffers between music) and resumes, 2 mutes
# the second channel in the channel view below the status line, q quits.
keys() {
  local name=$1
  shows "$name.ts" 'order .* row' && printf ' ' &&
    shows "$name.ts" '\[paused\]' && sleep 0.3 && printf ' ' &&
    shows "$name.ts" '[A-G][-#][0-9] 01 #' && printf 2 && shows "$name.ts" ' 01 #* *  muted' &&
    sleep 0.3 && printf q
}
session keys keys "$play --loop song.xm"
grep -q 'order .* row .* L [#.]* R [#.]*' keys.txt || fail "keys: no status line"
[ "$(exit_status keys)" = 0 ] || fail "keys: q ended with status $(exit_status keys)"
od -An -v -tx1 -w4096 keys.raw | awk '{ s = ($0 ~ /[1-9a-f]/) ? "m" : "z"; if (s != last) runs = runs s; last = s }
  END { exit !(runs ~ /mzm/) }' || fail "keys: no silent stretch between music in the paused recording"

# --- The status line fits the terminal: on 60 columns it keeps to 59 and
# drops the meters and the volume; widened (a SIGWINCH), it shows them again.
narrow() {
  local name=$1 mark
  shows "$name.ts" 'order .* row' && sleep 0.5 && mark=$(size "$name.ts") &&
    stty -F "$(cat "$name.tty")" cols 150 &&
    shows "$name.ts" 'row .* L [#.]* R [#.]*  vol' "$mark" && printf q
}
session narrow narrow "tty > narrow.tty; stty cols 60; $play --loop song.xm"
widest=$(tr '\r' '\n' < narrow.ts | sed 's/\x1b\[K//g' | grep -a 'order .* row' | grep -av ' L [#.]' |
  awk '{ if (length($0) > widest) widest = length($0) } END { print widest + 0 }')
[ "$widest" -gt 40 ] && [ "$widest" -le 59 ] || fail "narrow: the status lines on 60 columns were up to $widest wide"
[ "$(exit_status narrow)" = 0 ] || fail "narrow: q ended with status $(exit_status narrow)"

# --- Every way out, by key or by signal: its status, the terminal as found
# (with no interactive shell to repair it).
quit_by=
quits() {
  local name=$1
  shows "$name.ts" 'order .* row'
  case $quit_by in
  SIG*) kill -"${quit_by#SIG}" "$(cat modplay.pid)" ;;
  *) printf "$quit_by" ;;
  esac
}
for exit_case in 'q 0' '\033 0' '\003 130' '\034 131' 'SIGTERM 143' 'SIGHUP 129'; do
  read -r quit_by expected <<<"$exit_case"
  name=quit-$(printf '%s' "$quit_by" | tr -dc 'A-Za-z0-9')
  session "$name" quits "$play --loop song.xm"
  [ "$(exit_status "$name")" = "$expected" ] ||
    fail "$name: quitting by $quit_by ended with status $(exit_status "$name"), not $expected"
done

# --- Ctrl-Z: the terminal as found while stopped; bg plays on; fg takes the
# keys again (space pauses, q quits).
suspend() {
  local name=$1 mark
  type_line "$play --loop song.xm" &&
    shows "$name.ts" 'order .* row' && printf '\032' &&
    shows "$name.ts" 'Stopped' && type_line "stty -g > $name.stopped; bg" &&
    sleep 0.5 && mark=$(size "$name.ts") && type_line 'fg; echo status=$?' &&
    shows "$name.ts" 'order .* row' "$mark" && printf ' ' &&
    shows "$name.ts" '\[paused\]' "$mark" && sleep 0.2 && printf q
}
session suspend suspend
cmp -s suspend.before suspend.stopped || fail "suspend: the terminal was not as found while stopped"
[ "$(exit_status suspend)" = 0 ] || fail "suspend: q after fg ended with status $(exit_status suspend)"

# --- In the background from the start: plays the whole song, prints nothing,
# stops for nothing.
background() {
  local name=$1
  type_line "'$bin/modplay' song.xm & wait \$!; echo status=\$?"
}
session background background
[ "$(exit_status background)" = 0 ] || fail "background: the job ended with status $(exit_status background)"
cmp -s background.raw song.raw || fail "background: the job did not play the song to its end"
! grep -q 'order .* row' background.txt || fail "background: a status line was printed from the background"

# --- Started in the background, then brought to the foreground: the keys work.
foreground() {
  local name=$1 mark
  type_line "'$bin/modplay' --loop song.xm &" &&
    sleep 0.5 && mark=$(size "$name.ts") && type_line 'fg; echo status=$?' &&
    shows "$name.ts" 'order .* row' "$mark" && printf ' ' &&
    shows "$name.ts" '\[paused\]' "$mark" && sleep 0.2 && printf q
}
session foreground foreground
[ "$(exit_status foreground)" = 0 ] || fail "foreground: q after fg ended with status $(exit_status foreground)"

# --- A playlist: ] and [ move the paused song 10 seconds on and back, n and
# p go to the next and the previous song, whose number the status line shows.
# A seek's time is the end of the buffer it lands in, up to 21 ms past its
# target: the status line shows the target's tenth or the next.
"$bin/write_live_song" long.xm 64 64  # about 8 minutes
times_shown() { tr '\r' '\n' < "$1.ts" | grep -a -o ' [0-9]*:[0-9][0-9]\.[0-9]/' | tr -d ' /'; }
# The time of a paused song once it stops moving: three redraws of the
# status line in a row (modplay redraws it every 100 ms) drawn after the
# call, all with one time. Counted in redraws, not in the test's own sleeps,
# so that a modplay the machine keeps waiting does not look settled.
settled_time() {
  local name=$1 seen recent tries=0
  seen=$(times_shown "$name" | wc -l)
  until [ $tries -gt 300 ]; do
    sleep 0.1
    recent=$(times_shown "$name" | tail -n +$((seen + 1)) | tail -3)
    if [ "$(grep -c . <<<"$recent")" -eq 3 ] && [ "$(sort -u <<<"$recent" | wc -l)" -eq 1 ]; then
      echo "${recent##*$'\n'}"
      return 0
    fi
    tries=$((tries + 1))
  done
  return 1
}
plus_tenths() {  # m:ss.d, tenths of a second to add
  local minutes=${1%%:*} rest=${1#*:}
  local tenths=$(( (10#$minutes * 60 + 10#${rest%.*}) * 10 + ${rest#*.} + $2 ))
  printf '%d:%02d.%d' $((tenths / 600)) $((tenths / 10 % 60)) $((tenths % 10))
}
playlist() {
  local name=$1 mark shown
  shows "$name.ts" '\[1/2\] .*order' && printf ' ' &&
    shows "$name.ts" '\[paused\]' && shown=$(settled_time "$name") &&
    mark=$(size "$name.ts") && printf ']' &&
    shows "$name.ts" " \($(plus_tenths "$shown" 100)\|$(plus_tenths "$shown" 101)\)/.*\[paused\]" "$mark" &&
    mark=$(size "$name.ts") && printf '[' &&
    shows "$name.ts" " \($shown\|$(plus_tenths "$shown" 1)\|$(plus_tenths "$shown" 2)\)/.*\[paused\]" "$mark" &&
    mark=$(size "$name.ts") && printf n &&
    shows "$name.ts" '\[2/2\] .*order' "$mark" &&
    mark=$(size "$name.ts") && printf p &&
    shows "$name.ts" '\[1/2\] .*order' "$mark" && printf q
}
session playlist playlist "$play --loop long.xm song.xm"
[ "$(exit_status playlist)" = 0 ] || fail "playlist: the keys did not act as they should ($(tail -c 300 playlist.txt))"

echo "modplay terminal: all checks passed"

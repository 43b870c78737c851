#!/usr/bin/env bash
# Where a whole render's CPU time goes: `modplay --raw /dev/null FILE` under
# perf (task-clock samples with kernel call chains), each sample put in one
# part of the program: the mixer's loops by kind, its per-piece set-up and
# loop ends, output conversion, channel update, sequencer, loading, and for
# the whole process the dynamic linker, the C library, page faults, exec and
# exit. Inlined functions are told apart by the debug information's inline
# chains (addr2line -i), so the build needs -g (the default RelWithDebInfo).
#   bench/profile_song.sh FILE...
# MODPLAY_OPTIONS adds options to modplay's command line ("--seconds 0" to
# see start-up and loading alone). Builds modplay in BUILD (default build/) first. Needs perf (linux-perf).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
[ $# -gt 0 ] || { echo "usage: $0 FILE..." >&2; exit 2; }
command -v perf >/dev/null || { echo "perf is not installed (Debian: linux-perf)" >&2; exit 1; }
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target modplay >/dev/null
modplay=$build/bin/modplay
frequency=20000  # samples per CPU second

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
nm --defined-only "$modplay" | awk '{ print $3, $1 }' >"$work/symbols"

# One line per sample: "user KEY" for the sampled user frame, or "kernel
# WHAT KEY" with what the call chain shows the kernel doing and the user
# frame it was entered from. KEY is "modplay ADDRESS" (the file address,
# found from the symbol and offset), or "dso NAME SYMBOL" for a library.
samples() {
  perf script -i "$work/perf.data" --no-demangle -F ip,sym,symoff,dso 2>/dev/null | awk -v binary="$modplay" '
    FILENAME == ARGV[1] { address[$1] = $2; next }
    function hex(text,    i, value) {
      text = tolower(text); sub(/^0x/, "", text); value = 0
      for (i = 1; i <= length(text); ++i) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
      return value
    }
    function key(frame,    dso, symbol, offset, at) {
      dso = frame; sub(/.*\(/, "", dso); sub(/\)$/, "", dso)
      symbol = frame; sub(/^[ \t]*[0-9a-f]+ /, "", symbol); sub(/ \(.*$/, "", symbol)
      if (dso == binary) {
        at = index(symbol, "+0x")
        if (at == 0 || !((substr(symbol, 1, at - 1)) in address)) return "modplay-unknown"
        return sprintf("modplay %x", hex(address[substr(symbol, 1, at - 1)]) + hex(substr(symbol, at + 1)))
      }
      sub(/\+0x[0-9a-f]+$/, "", symbol)
      sub(/.*\//, "", dso)
      return "dso " dso " " symbol
    }
    function flush(    i, what) {
      if (frames == 0) return
      if (frame[1] !~ /\[kernel\.kallsyms\]/) { print "user " key(frame[1]); frames = 0; return }
      what = "other"
      for (i = 1; i <= frames; ++i) {
        if (frame[i] ~ /\[kernel\.kallsyms\]/) {
          if (frame[i] ~ /exc_page_fault/) { what = "page-fault"; break }
          if (frame[i] ~ /execve|load_elf_binary/) { what = "exec"; break }
          if (frame[i] ~ /do_exit|do_group_exit/) { what = "exit"; break }
          if (frame[i] ~ /sys_write|vfs_write/) { what = "write"; break }
          if (frame[i] ~ /sys_(mmap|munmap|brk|mprotect|madvise)/) { what = "mapping"; break }
          if (frame[i] ~ /sys_(read|openat|close|newfstat|fstat|pread)/) { what = "file"; break }
        }
      }
      user = "none"
      for (i = 1; i <= frames; ++i) if (frame[i] !~ /\[kernel\.kallsyms\]/) { user = key(frame[i]); break }
      print "kernel " what " " user
      frames = 0
    }
    /^$/ { flush(); next }
    { frame[++frames] = $0 }
    END { flush() }' "$work/symbols" -
}

# The part of the program for each address of modplay, from its inline chain.
parts_of_addresses() {
  grep -o 'modplay [0-9a-f]*' "$work/samples" | sort -u | awk '{ print "0x" $2 }' >"$work/addresses" || true
  [ -s "$work/addresses" ] || { : >"$work/parts"; return; }
  addr2line -f -i -C -a -e "$modplay" <"$work/addresses" | awk '
    function hex(text,    i, value) {
      text = tolower(text); sub(/^0x/, "", text); value = 0
      for (i = 1; i <= length(text); ++i) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
      return value
    }
    function report() { if (at != "") print at, part(chain) }
    function part(chain) {
      if (chain ~ /MixSteadyPairs|MixSteadyQuads|MixSteadyWholeUnits/) return "mixer:steady-voices"
      if (chain ~ /MixFramesWith<true>/) return "mixer:ramping-voices"
      if (chain ~ /MixFramesWith<false>/) return "mixer:steady-voices-other-volumes"
      if (chain ~ /HandleBoundary|WrapForwardLoop|MirrorPast|StopVoice/) return "mixer:loop-and-sample-ends"
      if (chain ~ /mixer\.cpp/) return "mixer:piece-set-up-and-silent-voices"
      if (chain ~ /ConvertMixBuffer|ConvertSum|OutputMagnitude|StoreStats|CurrentVolumeScale/) return "output-conversion-and-levels"
      if (chain ~ /render\.cpp/) return "buffer-loop"
      if (chain ~ /channel\.cpp/) return "channel-update"
      if (chain ~ /sequencer\//) return "sequencer-and-effects"
      if (chain ~ /loader\/|io\//) return "loading"
      if (chain ~ /tools\/modplay\//) return "modplay-front-end"
      return "other-code-in-modplay"
    }
    /^0x/ { report(); at = sprintf("%x", hex($1)); chain = ""; next }
    { chain = chain " " $0 }
    END { report() }' >"$work/parts"
}

# Sums the samples by part and prints milliseconds and shares.
summarise() {
  awk -v frequency="$frequency" '
    FILENAME == ARGV[1] { part[$1] = $2; next }
    function user_part(kind, a, b) {
      if (kind == "modplay") return (a in part) ? part[a] : "other-code-in-modplay"
      if (kind == "modplay-unknown") return "other-code-in-modplay"
      if (kind == "none") return "none"
      if (a ~ /^ld-linux/) return "start-up:dynamic-linker"
      if (b ~ /write/) return "C-library:write"
      if (b ~ /mem(move|cpy|set)/) return "C-library:memory-copies"
      return "library:" a
    }
    {
      if ($1 == "user") name = user_part($2, $3, $4)
      else if ($2 == "page-fault") name = "kernel:page-faults-in:" user_part($3, $4, $5)
      else name = "kernel:" $2
      count[name]++; total++
    }
    END {
      for (name in count) printf "%8.1f ms %5.1f %%  %s\n", count[name] * 1000 / frequency, 100 * count[name] / total, name | "sort -rn"
      close("sort -rn")
      printf "%8.1f ms  all samples\n", total * 1000 / frequency
    }' "$work/parts" "$work/samples"
}

for file in "$@"; do
  echo "== $(basename "$file")"
  perf record -q -e task-clock -F "$frequency" -g -o "$work/perf.data" -- "$modplay" --raw /dev/null ${MODPLAY_OPTIONS:-} "$file" \
    >/dev/null 2>"$work/perf.log" || { cat "$work/perf.log" >&2; exit 1; }
  samples >"$work/samples"
  parts_of_addresses
  summarise
done

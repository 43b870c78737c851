#!/usr/bin/env bash
# Runs the code that README.md and player/player.h show, as written, taken
# from the files each time so that it cannot drift from them:
#  - README.md: every fenced block tagged sh, c, cpp, cmake, python or js
#    (blocks without a tag are outlines and outputs, not code). The c and cpp
#    blocks become host.c and host.cpp, each the body of main() below its
#    #include lines; then the sh blocks run in order in a copy of the source
#    tree (installing, compiling host.cpp and host.c); a program a block
#    compiled runs through the stand-in sound device; the cmake block is the
#    rest of a project that builds host.cpp; the python block runs against
#    the installed shared library; a js block runs in Node as a module in the
#    web build's site, with `bytes` the song's, where emscripten and Node are
#    installed (one that needs an AudioContext is a browser's: web.browser
#    plays the page that uses it).
#  - player/player.h: every example, a run of "//   " comment lines that
#    begins with an #include line, compiled as C11 (the header is C99; an
#    example may align its storage with _Alignas; warnings as errors)
#    against the installed library and run through the stand-in device.
# All of it inside a private mount namespace whose /usr/local is empty and
# whose /etc takes the changes (ldconfig's) in an overlay, so the machine's
# own stay untouched. Each program must end, with status 0, within a minute.
#   run_snippets.sh SOURCE_DIR BIN_DIR WORK_DIR
set -euo pipefail
src=$1 bin=$2 work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }

if [ "${SNIPPETS_NAMESPACE:-}" != 1 ]; then
  [ -x "$bin/fake_dsp" ] || skip "the OSS stand-in $bin/fake_dsp is not built"
  unshare -m true 2>/dev/null || skip "no private mount namespace here (needs root)"
  grep -qw overlay /proc/filesystems || skip "no overlay file system for a private /etc"
  rm -rf "$work" && mkdir -p "$work"
  SNIPPETS_NAMESPACE=1 exec unshare -m "$0" "$@"
fi
mount -t tmpfs tmpfs /usr/local
mkdir -p "$work/etc-changes" "$work/etc-work"
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$work/etc-changes,workdir=$work/etc-work" /etc
if [ -d /var/cache/ldconfig ]; then mount -t tmpfs tmpfs /var/cache/ldconfig; fi

tree=$work/tree snippets=$work/snippets
mkdir -p "$tree" "$snippets"
(cd "$src" && tar --exclude='./build*' --exclude=./.git --exclude=./web/dist -cf - .) | (cd "$tree" && tar -xf -)
cp "$src/assets/song.xm" "$tree/song.xm"

awk -v out="$snippets" '
  /^```/ {
    if (inside) { inside = 0; if (file) close(file); file = ""; next }
    inside = 1
    if (substr($0, 4) ~ /^(sh|c|cpp|cmake|python|js)$/) file = sprintf("%s/readme-%02d.%s", out, ++n, substr($0, 4))
    next
  }
  inside && file { print > file }' "$src/README.md"
awk -v out="$snippets" '
  !inside && /^\/\/   #include/ { inside = 1; file = sprintf("%s/header-%d.c", out, ++n) }
  inside && /^\/\/(   |$)/ { line = $0; sub(/^\/\/(   )?/, "", line); print line > file; next }
  inside { inside = 0; close(file) }' "$src/player/player.h"
count() { find "$snippets" -name "$1" | wc -l; }
for kind in 'readme-*.sh' 'readme-*.c' 'readme-*.cpp' 'readme-*.cmake' 'readme-*.python' 'readme-*.js' 'header-*.c'; do
  [ "$(count "$kind")" -ge 1 ] || fail "no snippet $kind found: the extraction no longer matches the files"
done
for kind in c cpp; do
  [ "$(count "readme-*.$kind")" -eq 1 ] || fail "more than one $kind block in README.md: host.$kind is ambiguous"
done

# A block of statements as a program: its #include lines, then main().
as_program() {  # snippet, main's signature
  grep '^#include' "$1" || true
  echo "$2 {"
  grep -v '^#include' "$1"
  echo "return 0;"
  echo "}"
}
as_program "$snippets"/readme-*.cpp 'int main()' > "$tree/host.cpp"
as_program "$snippets"/readme-*.c 'int main(void)' > "$tree/host.c"

runs() {  # what, program and arguments: through the stand-in device, in the tree
  local what=$1 status=0; shift
  (cd "$tree" && timeout 60 "$bin/fake_dsp" --fast -- "$@") >"$work/run.log" 2>&1 || status=$?
  [ $status -eq 0 ] || fail "$what ended with status $status: $(tail -5 "$work/run.log")"
  echo "ok: $what"
}

# Each line of a block must succeed, also the first command of an && list
# (which errexit lets pass).
checked() {
  awk '!open && /^[ \t]*(#.*)?$/ { print; next }
       !open { print "{"; open = 1 }
       { print }
       !/\\$/ { print "} || exit $?"; open = 0 }' "$1"
}
for block in "$snippets"/readme-*.sh; do
  (cd "$tree" && bash -uo pipefail <(checked "$block")) >"$block.log" 2>&1 ||
    fail "README.md's block failed:"$'\n'"$(cat "$block")"$'\n'"$(tail -20 "$block.log")"
  echo "ok: $(head -1 "$block")"
  if [ -f "$tree/a.out" ]; then
    runs "the program that $(head -1 "$block" | cut -d' ' -f1-3) built" ./a.out
    rm "$tree/a.out"
  fi
done

project=$work/cmake-project
mkdir -p "$project"
cp "$tree/host.cpp" "$project/"
{
  echo 'cmake_minimum_required(VERSION 3.16)'
  echo 'project(host CXX)'
  echo 'add_executable(host host.cpp)'
  cat "$snippets"/readme-*.cmake
} > "$project/CMakeLists.txt"
cmake -S "$project" -B "$project/build" -G Ninja >"$work/cmake.log" 2>&1 && cmake --build "$project/build" >>"$work/cmake.log" 2>&1 ||
  fail "the cmake block does not build a project: $(tail -20 "$work/cmake.log")"
runs "the cmake block's program" "$project/build/host"

for header in "$snippets"/header-*.c; do
  as_program "$header" 'int main(void)' > "$work/example.c"
  read -r -a flags <<<"$(pkg-config --cflags --libs modplayer)"
  cc -std=c11 -Wall -Wextra -pedantic -Werror "$work/example.c" -o "$work/example" "${flags[@]}" 2>"$work/cc.log" ||
    fail "player.h's example does not compile:"$'\n'"$(cat "$header")"$'\n'"$(cat "$work/cc.log")"
  runs "player.h's example $(basename "$header")" "$work/example"
done

for block in "$snippets"/readme-*.python; do
  (cd "$tree" && timeout 60 python3 "$block") >"$work/python.log" 2>&1 ||
    fail "README.md's python block failed: $(tail -5 "$work/python.log")"
  echo "ok: the python block"
done
if command -v emcmake >/dev/null 2>&1 && command -v node >/dev/null 2>&1; then
  (cd "$tree" && WEB_BUILD_DIR="$work/web-build" WEB_DIST="$work/site" tools/web.sh --build) >"$work/web.log" 2>&1 ||
    fail "the web build failed: $(tail -5 "$work/web.log")"
  cp "$tree/song.xm" "$work/site/"
  for block in "$snippets"/readme-*.js; do
    if grep -q AudioContext "$block"; then
      echo "not run here: $(basename "$block") needs a browser's AudioContext"
      continue
    fi
    {
      echo "import { readFileSync } from 'node:fs';"
      echo "const bytes = new Uint8Array(readFileSync('song.xm'));"
      cat "$block"
    } > "$work/site/snippet.mjs"
    (cd "$work/site" && timeout 60 node snippet.mjs) >"$work/node.log" 2>&1 ||
      fail "README.md's js block failed:"$'\n'"$(cat "$block")"$'\n'"$(tail -5 "$work/node.log")"
    echo "ok: the js block $(basename "$block")"
  done
else
  echo "not run here: the js blocks (emscripten or Node is not installed)"
fi
echo "snippets: README.md's and player.h's code ran as written"

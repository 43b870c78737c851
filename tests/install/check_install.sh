#!/usr/bin/env bash
# Installs the build tree into a fresh prefix, checks what landed there, and
# builds and runs the consumer program against it both ways a user would:
# pkg-config on a plain compiler line, and a CMake project.
# Settings come from the environment (the test sets them): BUILD_DIR,
# WORK_DIR, CXX, GENERATOR, PKG_CONFIG, LIBDIR (as installed under the prefix),
# and the build's CXXFLAGS, LDFLAGS and SANITIZE.
set -euo pipefail
build=$BUILD_DIR work=$WORK_DIR cxx=$CXX generator=$GENERATOR pkgconfig=${PKG_CONFIG:-}
libdir=${LIBDIR:-lib} sanitize=${SANITIZE:-}
here=$(cd "$(dirname "$0")" && pwd)
prefix=$work/prefix

fail() { echo "check_install: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

for file in include/modplayer/player.h $libdir/libmodplayer.a bin/modplay \
            share/man/man1/modplay.1 share/doc/modplayer/LICENSE $libdir/pkgconfig/modplayer.pc \
            $libdir/cmake/modplayer/modplayerConfig.cmake $libdir/cmake/modplayer/modplayerTargets.cmake; do
  [ -f "$prefix/$file" ] || fail "$file was not installed"
done
if [ -f "$build/bin/cubedemo" ]; then
  [ -f "$prefix/bin/cubedemo" ] || fail "bin/cubedemo was not installed"
fi

# The README's links, and those of the pages it links, find their files in
# the installed documentation as in the sources.
docdir=$prefix/share/doc/modplayer
for page in "$docdir/README.md" "$docdir"/docs/*.md; do
  [ -f "$page" ] || fail "${page#"$prefix/"} was not installed"
  while IFS= read -r target; do
    [ -e "$(dirname "$page")/$target" ] || fail "${page#"$docdir/"} links $target, which was not installed"
  done < <(grep -oE '\]\([^)#:]+(#[^)]*)?\)' "$page" | sed -E 's/^\]\(//; s/[#)].*//')
done

grep -qx 'License: MIT' "$prefix/$libdir/pkgconfig/modplayer.pc" || fail "the pkg-config file names no licence"
grep -qx 'set(modplayer_LICENSE MIT)' "$prefix/$libdir/cmake/modplayer/modplayerConfig.cmake" ||
  fail "the CMake package names no licence"

# A sanitized player needs its runtime in the consumer too.
read -r -a flags <<<"${CXXFLAGS:-} -Wall -Wextra -Werror -std=c++17"
read -r -a link_flags <<<"${LDFLAGS:-}"
if [ -n "$sanitize" ]; then flags+=("-fsanitize=$sanitize"); fi

# pkg-config: the player asks for nothing beyond itself and the threads runtime.
[ -n "$pkgconfig" ] || fail "pkg-config is not installed"
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
read -r -a libs <<<"$("$pkgconfig" --libs modplayer)"
[ "${libs[*]}" = "-L$prefix/$libdir -lmodplayer -pthread -lm" ] || fail "pkg-config --libs gave '${libs[*]}'"
read -r -a pc_flags <<<"$("$pkgconfig" --cflags --libs modplayer)"
"$cxx" "${flags[@]}" "$here/consumer/consumer.cpp" -o "$work/consumer-pkgconfig" "${pc_flags[@]}" ${link_flags[@]+"${link_flags[@]}"}
"$work/consumer-pkgconfig"
# The installed example hosts build the same way.
for example in "$prefix"/share/doc/modplayer/examples/*.cpp; do
  "$cxx" "${flags[@]}" "$example" -o "$work/$(basename "$example" .cpp)" "${pc_flags[@]}" \
         ${link_flags[@]+"${link_flags[@]}"} || fail "$(basename "$example") does not build"
done

# CMake package.
cmake -S "$here/consumer" -B "$work/consumer-build" -G "$generator" \
      -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_FLAGS="${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${LDFLAGS:-}" >"$work/consumer-configure.log" \
  || { cat "$work/consumer-configure.log"; fail "the consumer project did not configure"; }
cmake --build "$work/consumer-build" >"$work/consumer-build.log" \
  || { cat "$work/consumer-build.log"; fail "the consumer project did not build"; }
"$work/consumer-build/consumer"

#!/usr/bin/env bash
# The installed library in both its forms, as a C host meets it:
#  - the header compiles as C99, pedantic, with warnings as errors;
#  - the static archive's and the shared library's external names are
#    exactly the operations that player.h declares;
#  - a C99 host that defines names like the player's insides builds with
#    pkg-config against each form and renders a song in chunks of uneven
#    sizes to the same bytes as `modplay --raw`, and finds what the player
#    says of the module (names, cells, channel state, note starts) as its
#    bytes say, for the composed song and a fixture with names throughout;
#  - Python's ctypes renders the composed song and a MOD as modplay does.
# Settings come from the environment (the test sets them): SOURCE_DIR,
# BUILD_DIR, WORK_DIR, CC, CFLAGS, LDFLAGS, GENERATOR, PKG_CONFIG, LIBDIR,
# TOOLCHAIN (may be empty), SANITIZE (may be empty), MODPLAY, SONG, NAMED_SONG,
# MOD_SONG.
set -euo pipefail
src=$SOURCE_DIR build=$BUILD_DIR work=$WORK_DIR cc=$CC libdir=${LIBDIR:-lib}
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "check_c_host: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work"
read -r -a cflags <<<"${CFLAGS:-} -std=c99 -Wall -Wextra -pedantic -Werror"
read -r -a ldflags <<<"${LDFLAGS:-}"
if [ -n "${SANITIZE:-}" ]; then cflags+=("-fsanitize=$SANITIZE"); fi

"$cc" "${cflags[@]}" -fsyntax-only -x c "$src/player/player.h" || fail "player.h is not clean C99"

# The two forms, each in a prefix of its own: the static one from this build,
# the shared one from a build of the library alone.
cmake --install "$build" --prefix "$work/static" --component library >/dev/null
shared_options=(-G "$GENERATOR" -DBUILD_SHARED_LIBS=ON -DBUILD_TESTING=OFF -DMODPLAYER_BUILD_EXAMPLES=OFF
                -DSANITIZE="${SANITIZE:-}")
if [ -n "${TOOLCHAIN:-}" ]; then shared_options+=(-DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"); fi
cmake -S "$src" -B "$work/shared-build" "${shared_options[@]}" >"$work/shared-configure.log" \
  || { cat "$work/shared-configure.log"; fail "the shared library did not configure"; }
cmake --build "$work/shared-build" --target modplayer >"$work/shared-build.log" \
  || { cat "$work/shared-build.log"; fail "the shared library did not build"; }
cmake --install "$work/shared-build" --prefix "$work/shared" --component library >/dev/null
shared=$(ls "$work/shared/$libdir"/libmodplayer.so.*.*.*)
[ "$(readelf -d "$shared" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')" = libmodplayer.so.0 ] \
  || fail "the shared library's soname is not libmodplayer.so.0"

public=$(sed -n 's/^MODPLAYER_API .* \**\([A-Za-z_]*\)(.*/\1/p' "$src/player/player.h" | sort)
[ "$(echo "$public" | wc -l)" -ge 10 ] || fail "found only these operations in player.h: $public"
names_of() { awk 'NF == 3 && $2 ~ /^[A-Z]$/ { print $3 }' | sort -u; }
static_names=$(nm -g --defined-only "$work/static/$libdir/libmodplayer.a" | names_of)
shared_names=$(nm -D --defined-only "$shared" | names_of)
[ "$static_names" = "$public" ] || fail "the static library's names differ: $(comm -3 <(echo "$static_names") <(echo "$public") | xargs)"
[ "$shared_names" = "$public" ] || fail "the shared library's names differ: $(comm -3 <(echo "$shared_names") <(echo "$public") | xargs)"

"$MODPLAY" --raw "$work/expected.raw" "$SONG" 2>/dev/null
for form in static shared; do
  export PKG_CONFIG_PATH=$work/$form/$libdir/pkgconfig
  read -r -a pc_flags <<<"$("$PKG_CONFIG" --cflags --libs modplayer)"
  "$cc" "${cflags[@]}" "$here/c_host/c_host.c" "$here/c_host/inspect.c" -o "$work/c_host-$form" "${pc_flags[@]}" \
        ${ldflags[@]+"${ldflags[@]}"} || fail "the C host does not build against the $form library"
  LD_LIBRARY_PATH=$work/$form/$libdir "$work/c_host-$form" "$SONG" >"$work/$form.raw" \
    || fail "the C host failed against the $form library"
  cmp "$work/expected.raw" "$work/$form.raw" || fail "the $form library's render differs from modplay --raw"
  for module in "$SONG" "$NAMED_SONG"; do
    LD_LIBRARY_PATH=$work/$form/$libdir "$work/c_host-$form" --inspect "$module" \
      || fail "the $form library's module information differs from $module's bytes"
  done
done
# The CMake package of the shared form: a C++ project finds and links it.
cmake -S "$here/consumer" -B "$work/consumer-shared" -G "$GENERATOR" -DCMAKE_PREFIX_PATH="$work/shared" \
      -DCMAKE_CXX_FLAGS="${CFLAGS:-}${SANITIZE:+ -fsanitize=$SANITIZE}" -DCMAKE_EXE_LINKER_FLAGS="${LDFLAGS:-}" \
      >"$work/consumer-shared.log" 2>&1 && cmake --build "$work/consumer-shared" >>"$work/consumer-shared.log" 2>&1 \
  || { cat "$work/consumer-shared.log"; fail "the CMake package of the shared library does not serve a consumer"; }
LD_LIBRARY_PATH=$work/shared/$libdir "$work/consumer-shared/consumer" || fail "the consumer of the shared library failed"
# grep reads all that ldd writes (-q would stop at the match, and a line ldd
# writes after it would end ldd with SIGPIPE, a failure under pipefail).
ldd "$work/consumer-shared/consumer" | grep "libmodplayer.so.0 => $work/shared" >/dev/null \
  || fail "the consumer of the CMake package did not link the shared library"

# Another language: Python's ctypes on the shared library, where it can load
# it (a Python of the library's word size, no sanitizer runtime needed).
python_bits=$(python3 -c 'import struct; print(struct.calcsize("P") * 8)' 2>/dev/null || echo none)
library_bits=$( [ "$(readelf -h "$shared" | sed -n 's/.*Class: *ELF\([0-9]*\)/\1/p')" = 32 ] && echo 32 || echo 64)
if [ "$python_bits" = "$library_bits" ] && [ -z "${SANITIZE:-}" ]; then
  python3 "$here/ctypes_render.py" "$shared" "$SONG" "$work/expected.raw" || fail "the ctypes render failed"
  "$MODPLAY" --raw "$work/expected-mod.raw" "$MOD_SONG" 2>/dev/null
  python3 "$here/ctypes_render.py" "$shared" "$MOD_SONG" "$work/expected-mod.raw" || fail "the ctypes render of a MOD failed"
  for module in "$SONG" "$NAMED_SONG"; do
    python3 "$here/ctypes_inspect.py" "$shared" "$module" || fail "ctypes: the module information differs from $module's bytes"
  done
else
  echo "check_c_host: no ctypes check here (Python $python_bits-bit, library $library_bits-bit, sanitizers '${SANITIZE:-}')"
fi
echo "check_c_host: C99 header, public names only ($(echo "$public" | wc -l)), static and shared renders equal"

#!/usr/bin/env bash
# Builds the packed demo: a size-optimised cubedemo (in build-pack/)
# compressed behind the unpacker of host/packed/, which runs it from memory.
# Prints the packed file's path and size against the goal of 32 KiB.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh

# Size before speed: -Os, unused functions and data dropped, no unwind tables
# (nothing throws), a position-dependent program (no relative relocations)
# and one code segment without page padding; the weak names that nothing
# here provides (profiling, transactional memory) are settled as absent at
# link time, and the linker's own stubs get no unwind entries. The demo
# plays only its XM, so the player is built without MODs, and without the
# channel watch, for which it asks nothing.
compile_flags="-ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-stack-protector -fno-pie -fno-plt"
link_flags="-Wl,-z,nodynamic-undefined-weak -Wl,--no-ld-generated-unwind-info -no-pie -Wl,--gc-sections -Wl,--as-needed -Wl,-z,noseparate-code -Wl,-z,norelro -Wl,--build-id=none -Wl,--hash-style=gnu"
cmake -S . -B build-pack -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=OFF \
  -DMODPLAYER_BUILD_EXAMPLES=OFF -DMODPLAYER_MOD=OFF -DMODPLAYER_CHANNEL_WATCH=OFF "-DCMAKE_CXX_FLAGS=$compile_flags" "-DCMAKE_EXE_LINKER_FLAGS=$link_flags" >/dev/null
cmake --build build-pack --target cubedemo_packed >/dev/null
packed=$PWD/build-pack/bin/cubedemo-packed
[ -x "$packed" ] || { echo "pack-demo.sh: no packed demo was built (see cmake's messages)" >&2; exit 1; }
bytes=$(stat -c %s "$packed")
goal=32768
echo "$packed: $bytes bytes (goal $goal: $([ "$bytes" -le $goal ] && echo met || echo MISSED))"

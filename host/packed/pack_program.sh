#!/usr/bin/env bash
# Packs a program behind the unpacker: the stripped program compressed as a
# raw LZMA stream, then the trailer that the unpacker reads from its file's
# end (see unpacker.c). Prints nothing.
#   pack_program.sh UNPACKER PROGRAM OUTPUT
# STRIP names the strip program (default strip).
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 UNPACKER PROGRAM OUTPUT" >&2; exit 2; }
unpacker=$1 program=$2 output=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${STRIP:-strip}" -o "$work/program" "$program"

# No literal position bits and no position bits: machine code and sample
# data have no alignment that pays for them. Two literal context bits, a
# binary-tree match finder of two-byte hashes and matches taken as good at
# 128 bytes did best on the demo (about 180 bytes below one bit and the
# preset's finder). The dictionary holds the whole program.
literalContextBits=2 literalPositionBits=0 positionBits=0
xz --format=raw --lzma1=preset=9e,lc=$literalContextBits,lp=$literalPositionBits,pb=$positionBits,mf=bt2,nice=128 \
  --stdout "$work/program" >"$work/stream"

# Little-endian 32-bit word as printf escapes.
word() { printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
properties=$(((positionBits * 5 + literalPositionBits) * 9 + literalContextBits))
{
  cat "$unpacker" "$work/stream"
  printf "$(word "$(stat -c %s "$work/stream")")$(word "$(stat -c %s "$work/program")")\\$(printf %03o $properties)MPK"
} >"$work/packed"
chmod 0755 "$work/packed"
mv "$work/packed" "$output"

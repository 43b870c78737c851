// Where the optimised builds and the size build (-Os, -Oz) part ways on
// copies of a step. Internal to the player.
//
// Each choice made for the size build's sake, here and at its sites, carries
// a `size:` note with the bytes of code it saves: the player's .text as
// tools/footprint.sh measures it (x86-64 without MODs, the 12 KiB goal's
// build, GCC 12 at -Oz) with the choice undone alone, so that undoing it
// has a known price. The packed demo's bytes are named where they differ.
// Figures of a few bytes move by a few as the code around them changes.
#pragma once

#ifdef __OPTIMIZE_SIZE__
// A step its callers each take in whole in the optimised builds, with their
// own arguments fixed (a flag, the kind of tick); the size build keeps one.
#define COPY_FOR_EACH_CALLER
// A small step the size build keeps out of line: one copy where more than
// one loop takes it, or a call where, taken in, its values and its caller's
// would no longer fit the registers together. The optimised builds leave
// inlining to the compiler.
#define OUT_OF_LINE_IN_SIZE_BUILD [[gnu::noinline]]
#else
#define COPY_FOR_EACH_CALLER [[gnu::always_inline]] inline
#define OUT_OF_LINE_IN_SIZE_BUILD
#endif

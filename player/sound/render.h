// Rendering one output buffer: ticks and mixing, conversion, stats.
#pragma once

#include <cstdint>

// Renders one 1024-frame buffer into the mix buffer as 16-bit output and hands
// it to the device (when one is open). Returns false when a song without
// looping ended inside it: the player has then released everything and the
// buffer is dropped.
bool RenderBuffer();

// Converts the 2048 mix sums in place into the 16-bit output at the start of
// the mix buffer, with rounding, clipping and the output volume. Returns the
// buffer's level word: left mean magnitude << 16 | right mean magnitude.
uint32_t ConvertMixBuffer();

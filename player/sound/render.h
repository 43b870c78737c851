// Rendering one output buffer: ticks and mixing, conversion, stats.
#pragma once

// Renders one 1024-frame buffer into the mix buffer as 16-bit output and hands
// it to the device (when one is open). Returns false when a song without
// looping ended inside it: the player has then released everything and the
// buffer is dropped.
bool RenderBuffer();
